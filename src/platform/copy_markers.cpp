// The markers that tell every name of a file where its interrupted save's
// copy lies.
#include "platform/copy_markers.h"

#include "platform/user_state_folder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace orlen2 {

namespace fs = std::filesystem;

namespace {

// A marker is a few hundred bytes, written and read with C's streams:
// C++'s would bring their locales into the browser's build of the core
// (some 40 KB of its download with gzip).
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
File OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  (void)path; // Windows keeps no markers (MarkersFolder)
  (void)mode;
  return File(nullptr, &std::fclose);
#else
  return File(std::fopen(path.c_str(), mode), &std::fclose);
#endif
}

// This user's state folder: $XDG_STATE_HOME, else ~/.local/state. Windows
// tells files apart by an index this program does not yet mark.
std::optional<fs::path> MarkersFolder() {
#ifdef _WIN32
  return std::nullopt;
#else
  const std::optional<fs::path> state = UserStateFolder();
  if (!state) return std::nullopt;
  return *state / "orlen2" / "copies";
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

// Removes what a marking killed between its write and its rename left:
// `<marker>.<pid>` of a process that is gone. A live one's is being written.
// (The browser's page is one process, and keeps its files in memory.)
void SweepLeftovers(const fs::path& marker) {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  const std::string prefix = marker.filename().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator entry(marker.parent_path(), ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &rest, 10);
    if (pid <= 0 || *rest != '\0') continue;
    std::error_code ignored;
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) fs::remove(entry->path(), ignored);
  }
#else
  (void)marker;
#endif
}

} // namespace

void MarkCopy(std::uint64_t device, std::uint64_t index, const fs::path& copy) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  if (!marker) return;
  std::error_code ec;
  fs::create_directories(marker->parent_path(), ec);
  const std::string named = fs::absolute(copy, ec).u8string();
  // Written whole under a name of its own, then renamed: a look through
  // another name meanwhile finds the old marker or the new, never an empty
  // one it would take for a marker whose copy is gone.
  fs::path written = *marker;
#ifndef _WIN32
  written += "." + std::to_string(::getpid());
#endif
  bool whole = false;
  if (File out = OpenFile(written, "wb")) {
    whole = std::fwrite(named.data(), 1, named.size(), out.get()) == named.size();
    whole = std::fclose(out.release()) == 0 && whole;
  }
  if (whole) fs::rename(written, *marker, ec);
  if (!whole || ec) fs::remove(written, ec);
  SweepLeftovers(*marker);
}

void UnmarkCopy(std::uint64_t device, std::uint64_t index) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  std::error_code ignored;
  if (marker) fs::remove(*marker, ignored);
}

std::optional<fs::path> MarkedCopy(std::uint64_t device, std::uint64_t index) {
  const std::optional<fs::path> marker = MarkerOf(device, index);
  if (!marker) return std::nullopt;
  const File in = OpenFile(*marker, "rb");
  if (!in) return std::nullopt;
  char text[4096];
  const std::string named(text, std::fread(text, 1, sizeof text, in.get()));
  const fs::path copy = fs::u8path(named);
  std::error_code ec;
  if (!named.empty() && fs::is_regular_file(fs::symlink_status(copy, ec))) return copy;
  if (!ec || ec == std::errc::no_such_file_or_directory) UnmarkCopy(device, index); // its copy is gone
  return std::nullopt;
}

} // namespace orlen2
