// The earlier versions of save states, as files in this user's data.
#include "platform/history_store.h"

#include "platform/history_entry.h"

#include "platform/failure.h"
#include "platform/system_calls.h"
#include "platform/user_state_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace orlen2 {

namespace fs = std::filesystem;

namespace {

// Versions are read and written with C's streams: C++'s would bring their
// locales into the browser's build of the core.
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
File OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  return File(_wfopen(path.c_str(), mode[0] == 'r' ? L"rb" : L"wb"), &std::fclose);
#else
  return File(std::fopen(path.c_str(), mode), &std::fclose);
#endif
}

std::optional<Bytes> ReadAll(const fs::path& path) {
  const File in = OpenFile(path, "rb");
  if (!in) return std::nullopt;
  Bytes bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kLargestState + 65536) return std::nullopt;
  }
  if (std::ferror(in.get())) return std::nullopt;
  return bytes;
}

// `from` given the name `to`, in place of any file there. Windows replaces
// only a file that is there (ReplaceFileW); a version's name is new.
bool Renamed(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::exists(to, ec)) return os::RenameToNew(from, to);
#endif
  return Calls().RenameOver(from, to);
}

// Writes `bytes` whole under a name of its own beside `path`, then renames
// it to `path`. Throws FileError, leaving nothing, when it cannot.
void WriteWhole(const fs::path& path, const Bytes& bytes) {
  fs::path temp = path;
  temp += ".new";
  const int fd = os::CreateExclusive(temp);
  if (fd < 0) throw FileError(path.parent_path().u8string(), os::SystemReason(errno));
  std::size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const long long n = Calls().Write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (Calls().Close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !Renamed(temp, path)) error = errno;
  if (error != 0) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw FileError(path.parent_path().u8string(), os::SystemReason(error));
  }
}

bool IsVersion(const fs::path& path) { return path.extension() == kVersionEnding; }

} // namespace

HistoryStore::HistoryStore(fs::path folder, HistoryLimits limits) : folder_(std::move(folder)), limits_(limits) {}

std::optional<fs::path> HistoryStore::UsersFolder() {
#ifdef _WIN32
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local && local[0]) return fs::path(local) / L"Orlen 2 Editor" / L"History";
  return std::nullopt;
#else
  const std::optional<fs::path> state = UserStateFolder();
  if (!state) return std::nullopt;
  return *state / "orlen2-editor" / "history";
#endif
}

std::string HistoryStore::FullName(const std::string& path) {
  try {
    return os::RealTarget(path).u8string();
  } catch (const FileError&) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(path), ec);
    return (ec ? fs::u8path(path) : absolute).lexically_normal().u8string();
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> HistoryStore::IdentityOf(const std::string& path) {
  os::FileIdentity identity;
  if (!os::IdentityAt(path, &identity)) return std::nullopt;
  return std::make_pair(identity.device, identity.index);
}

// A state's folder, named after a digest of its full name; the name itself
// is in each version, and a version of another name is never offered.
fs::path HistoryStore::StateFolder(const std::string& file) const {
  return folder_ / Hex(DigestOf(Bytes(file.begin(), file.end())));
}

std::string HistoryStore::Keep(HistoryEntry entry, const Bytes& bytes) {
  const fs::path folder = StateFolder(entry.file);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FileError(folder.u8string(), ec.message());
  const Bytes encoded = EncodeVersion(entry, bytes);
  entry.id = NewId(entry.savedNs) + "-" + std::to_string(encoded.size());
  WriteWhole(folder / (entry.id + kVersionEnding), encoded);
  Prune(folder);
  return entry.id;
}

void HistoryStore::Forget(const std::string& file, const std::string& id) {
  std::error_code ignored;
  fs::remove(StateFolder(file) / (id + kVersionEnding), ignored);
}

void HistoryStore::Settle(const std::string& file, std::uint64_t device, std::uint64_t index) {
  if (Settled(file) == std::make_pair(device, index)) return; // a save in place keeps the file
  const std::string text = Hex(device) + " " + Hex(index) + "\n";
  try {
    WriteWhole(StateFolder(file) / "file", Bytes(text.begin(), text.end()));
  } catch (const FileError&) {
    // Without it, a later look finds the file by its last version's digest.
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> HistoryStore::Settled(const std::string& file) const {
  const std::optional<Bytes> text = ReadAll(StateFolder(file) / "file");
  if (!text) return std::nullopt;
  const std::string line(text->begin(), std::find(text->begin(), text->end(), '\n'));
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::optional<std::uint64_t> device = Number(line.substr(0, blank), 16);
  const std::optional<std::uint64_t> index = Number(line.substr(blank + 1), 16);
  if (!device || !index) return std::nullopt;
  return std::make_pair(*device, *index);
}

std::vector<HistoryEntry> HistoryStore::Entries(const std::string& file) const {
  std::vector<HistoryEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(StateFolder(file), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsVersion(it->path())) continue;
    HistoryEntry entry = DecodeVersion(it->path().stem().u8string(), ReadAll(it->path()), nullptr);
    if (!entry.damaged && entry.file != file) continue; // another name with the same digest
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
  return entries;
}

Bytes HistoryStore::Read(const std::string& file, const std::string& id) const {
  const fs::path path = StateFolder(file) / (id + kVersionEnding);
  Bytes bytes;
  const HistoryEntry entry = DecodeVersion(id, ReadAll(path), &bytes);
  if (entry.damaged || entry.file != file)
    throw FileError(path.u8string(), "This earlier version is damaged, so it cannot be brought back");
  return bytes;
}

void HistoryStore::Clear(const std::string& file) {
  std::error_code ec;
  fs::remove_all(StateFolder(file), ec);
  if (ec) throw FileError(StateFolder(file).u8string(), ec.message());
}

// The oldest versions past the limits go: of this state past its count,
// then of every state past the total.
void HistoryStore::Prune(const fs::path& stateFolder) {
  struct Kept {
    fs::path path;
    std::string id;
    std::uint64_t size;
    bool own; // a version of the state just saved
  };
  // One look at every state's folder, names only: a version's size is in
  // its name, so no file is looked at on its own.
  std::vector<Kept> all;
  std::error_code ec, ignored;
  for (fs::directory_iterator state(folder_, ec), end; !ec && state != end; state.increment(ec)) {
    if (!state->is_directory(ignored)) continue;
    std::error_code listed;
    for (fs::directory_iterator it(state->path(), listed); !listed && it != end; it.increment(listed)) {
      if (LeftByAKill(it->path())) fs::remove(it->path(), ignored);
      if (!IsVersion(it->path())) continue;
      const std::string id = it->path().stem().u8string();
      all.push_back({it->path(), id, SizeInId(id), state->path() == stateFolder});
    }
  }
  std::sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) { return a.id < b.id; });
  std::size_t own = 0;
  for (const Kept& kept : all) own += kept.own ? 1 : 0;
  std::uint64_t total = 0;
  for (Kept& kept : all) {
    if (kept.own && own > limits_.perState) {
      fs::remove(kept.path, ignored);
      --own;
      kept.size = 0;
      kept.path.clear();
    }
    total += kept.size;
  }
  // The newest version is kept whatever its size: it is the one just made.
  for (std::size_t i = 0; total > limits_.total && i + 1 < all.size(); ++i) {
    if (!all[i].path.empty() && fs::remove(all[i].path, ignored)) total -= all[i].size;
  }
}

} // namespace orlen2
