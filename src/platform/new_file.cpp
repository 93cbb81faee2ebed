// New files beside the file they are for, written under a hidden name.
#include "platform/new_file.h"

#include "platform/failure.h"
#include "platform/file_calls.h"

#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

namespace orlen2::os {

namespace {

// ".NAME.orlen2-" and six of these.
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempChars = "abcdefghijklmnopqrstuvwxyz0123456789";

// The whole name, or a long one's first 64 bytes (cut between two
// characters) and a hash of all of it: two long names that begin alike
// (RetroArch's slots of one game) get hidden names of their own, and there
// is room for the rest within the system's limit.
std::string TempPrefix(const fs::path& target) {
  std::string name = target.filename().u8string();
  if (name.size() > 64) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + tail;
  }
  return "." + name + ".orlen2-";
}

// A new file that is to trade names with the file at the name carries, in
// its hidden name, the identities of both: "-<old>-<new>" in hex. A trade
// pulls what stood at the name into the hidden name, so a save killed
// before it traded back may leave there another program's save, which came
// over the name just before the trade; the two identities tell that one
// from the two files the save itself knew.
struct Traded {
  std::uint64_t old = 0;   // the file read, at the name before the trade
  std::uint64_t fresh = 0; // the save's new file
};

// One to sixteen lower-case hex digits, as "%llx" writes them.
std::optional<std::uint64_t> Hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const std::size_t digit = std::string_view("0123456789abcdef").find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Only what this program makes: a regular file, the prefix and six of its
// characters, and the identities of a trade where there is one. Anything
// else of a like name is some other program's.
bool IsLeftover(const fs::directory_entry& entry, const std::string& prefix, std::optional<Traded>* traded) {
  const std::string name = entry.path().filename().u8string();
  const std::size_t random = prefix.size() + kTempSuffixLength;
  if (name.size() < random || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.find_first_not_of(kTempChars, prefix.size()) < random) return false;
  traded->reset();
  if (name.size() > random) {
    // "-<old>-<new>", lower-case hex digits only
    const std::string_view tail = std::string_view(name).substr(random);
    const std::size_t second = tail.find('-', 1);
    const std::optional<std::uint64_t> old = tail[0] == '-' ? Hex(tail.substr(1, second - 1)) : std::nullopt;
    const std::optional<std::uint64_t> fresh =
        second != std::string_view::npos ? Hex(tail.substr(second + 1)) : std::nullopt;
    if (!old || !fresh) return false;
    *traded = Traded{*old, *fresh};
  }
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

fs::path TempName(const fs::path& target, std::mt19937& random) {
  std::string name = TempPrefix(target);
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kTempChars[random() % kTempChars.size()];
  return target.parent_path() / fs::u8path(name);
}

} // namespace

std::vector<std::string> RemoveLeftovers(const fs::path& target) {
  const std::string prefix = TempPrefix(target);
  std::vector<fs::path> found;
  std::error_code ec;
  std::optional<Traded> traded;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsLeftover(*it, prefix, &traded) || HeldBySave(it->path())) continue;
    if (traded) {
      StatBuf st{};
      if (StatPath(it->path().u8string(), &st) != 0) continue; // not known for what it is: left alone
      const auto index = static_cast<std::uint64_t>(st.st_ino);
      if (index != traded->old && index != traded->fresh) {
        found.push_back(it->path()); // kept, below: never removed
        continue;
      }
    }
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
  // Another program's save, parked by a trade of a save that was killed:
  // kept under a name of its own, beside the file.
  std::vector<std::string> kept;
  for (const fs::path& parked : found) {
    const std::optional<fs::path> name = KeepApart(parked, target);
    kept.push_back(name ? name->u8string() : parked.u8string());
  }
  return kept;
}

std::unique_ptr<TempFile> CreateTemp(const fs::path& target, const std::string& path, const StatBuf* traded) {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = TempName(target, random);
    const int fd = CreateExclusive(name);
    if (fd >= 0) {
      StatBuf made{};
      if (traded && traded->st_ino != 0 && StatFd(fd, &made) == 0) {
        // Named after both files it is to trade with (Traded); where the
        // rename fails it keeps the plain name, and a leftover of it is
        // removed as before.
        char identities[48];
        std::snprintf(identities, sizeof identities, "-%llx-%llx", static_cast<unsigned long long>(traded->st_ino),
                      static_cast<unsigned long long>(made.st_ino));
        fs::path named = name;
        named += identities;
        if (RenameToNew(name, named)) name = std::move(named);
      }
      auto temp = std::make_unique<TempFile>(std::move(name));
      temp->handle_ = fd;
      temp->Hold();
      return temp;
    }
    if (errno != EEXIST)
      throw FileError(path, "Could not create a new file in its folder: " + SystemReason(errno), Fate::FileUnchanged);
  }
  throw FileError(path, "Could not create a new file in its folder");
}

StatBuf FillTemp(TempFile& temp, const Bytes& bytes, const std::string& path) {
  // Only the new file is written: the file itself is as it was.
  const auto failed = [&path](int error) { return FileError(path, SystemReason(error), Fate::FileUnchanged); };
  for (std::size_t done = 0; done < bytes.size();) {
    const long long n = Calls().Write(temp.handle_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw failed(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (Calls().Sync(temp.handle_) != 0) throw failed(errno);
  StatBuf written{};
  if (StatFd(temp.handle_, &written) != 0) throw failed(errno);
  if (Calls().Close(std::exchange(temp.handle_, -1)) != 0) throw failed(errno);
  return written;
}

void FlushFolderOf(const fs::path& target, const std::string& path, const std::string& done) {
  try {
    FlushFolder(target.parent_path());
  } catch (const std::system_error& error) {
    throw FileError(path,
                    done + ", but its folder could not be flushed to the disk: " + SystemReason(error.code().value()));
  }
}

std::optional<fs::path> KeepApart(const fs::path& from, const fs::path& target) {
  const std::string stem = target.stem().u8string();
  const std::string extension = target.extension().u8string();
  for (int n = 1; n < 1000; ++n) {
    const fs::path kept =
        target.parent_path() / fs::u8path(stem + "-kept" + (n == 1 ? std::string() : std::to_string(n)) + extension);
    if (RenameToNew(from, kept)) return kept;
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

std::string NameApart(TempFile& temp, const fs::path& target, const std::string& path) {
  temp.kept_ = true; // under a name of its own, or else under its hidden name, rather than not at all
  const std::optional<fs::path> kept = KeepApart(temp.path_, target);
  if (!kept) return temp.path_.u8string();
  FlushFolderOf(*kept, path, "The old state is kept as \"" + kept->u8string() + "\"");
  return kept->u8string();
}

} // namespace orlen2::os
