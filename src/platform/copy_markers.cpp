// The markers that tell every name of a file where its interrupted save's
// copy lies.
#include "platform/copy_markers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orlen2 {

namespace fs = std::filesystem;

namespace {

// This user's state folder: $XDG_STATE_HOME, else ~/.local/state. Windows
// tells files apart by an index this program does not yet mark.
std::optional<fs::path> MarkersFolder() {
#ifdef _WIN32
  return std::nullopt;
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return fs::path(state) / "orlen2" / "copies";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "state" / "orlen2" / "copies";
  return std::nullopt;
#endif
}

std::optional<fs::path> MarkerOf(std::uint64_t device, std::uint64_t index) {
  const std::optional<fs::path> folder = MarkersFolder();
  if (!folder || index == 0) return std::nullopt;
  char name[40];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(index));
  return *folder / name;
}

} // namespace

void MarkCopy(std::uint64_t device, std::uint64_t index, const fs::path& copy) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  if (!marker) return;
  std::error_code ec;
  fs::create_directories(marker->parent_path(), ec);
  std::ofstream out(*marker, std::ios::binary | std::ios::trunc);
  out << fs::absolute(copy, ec).u8string();
}

void UnmarkCopy(std::uint64_t device, std::uint64_t index) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  std::error_code ignored;
  if (marker) fs::remove(*marker, ignored);
}

std::optional<fs::path> MarkedCopy(std::uint64_t device, std::uint64_t index) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  if (!marker) return std::nullopt;
  std::ifstream in(*marker, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string named{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const fs::path copy = fs::u8path(named);
  std::error_code ec;
  if (!named.empty() && fs::is_regular_file(fs::symlink_status(copy, ec))) return copy;
  if (!ec || ec == std::errc::no_such_file_or_directory) UnmarkCopy(device, index); // its copy is gone
  return std::nullopt;
}

} // namespace orlen2
