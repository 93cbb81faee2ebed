// New files beside the file they are for, written under a hidden name.
#include "platform/new_file.h"

#include "platform/failure.h"
#include "platform/file_calls.h"

#include <cstdio>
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

// Only what this program makes: a regular file, the prefix and six of its
// characters. Anything else of a like name is some other program's.
bool IsLeftover(const fs::directory_entry& entry, const std::string& prefix) {
  const std::string name = entry.path().filename().u8string();
  if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.find_first_not_of(kTempChars, prefix.size()) != std::string::npos) return false;
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

fs::path TempName(const fs::path& target, std::mt19937& random) {
  std::string name = TempPrefix(target);
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kTempChars[random() % kTempChars.size()];
  return target.parent_path() / fs::u8path(name);
}

} // namespace

void RemoveLeftovers(const fs::path& target) {
  const std::string prefix = TempPrefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (IsLeftover(*it, prefix) && !HeldBySave(it->path())) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

std::unique_ptr<TempFile> CreateTemp(const fs::path& target, const std::string& path) {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = TempName(target, random);
    const int fd = CreateExclusive(name);
    if (fd >= 0) {
      auto temp = std::make_unique<TempFile>(std::move(name));
      temp->handle_ = fd;
      temp->Hold();
      return temp;
    }
    if (errno != EEXIST)
      throw FileError(path, "Could not create a new file in its folder: " + SystemReason(errno) + kFileUnchanged);
  }
  throw FileError(path, "Could not create a new file in its folder");
}

StatBuf FillTemp(TempFile& temp, const Bytes& bytes, const std::string& path) {
  // Only the new file is written: the file itself is as it was.
  const auto failed = [&path](int error) { return FileError(path, SystemReason(error) + kFileUnchanged); };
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

std::string NameApart(TempFile& temp, const fs::path& target, const std::string& path) {
  const std::string stem = target.stem().u8string();
  const std::string extension = target.extension().u8string();
  for (int n = 1; n < 1000; ++n) {
    const fs::path kept =
        target.parent_path() / fs::u8path(stem + "-kept" + (n == 1 ? std::string() : std::to_string(n)) + extension);
    if (RenameToNew(temp.path_, kept)) {
      temp.kept_ = true;
      FlushFolderOf(kept, path, "The old state is kept as \"" + kept.u8string() + "\"");
      return kept.u8string();
    }
    if (errno != EEXIST) break;
  }
  temp.kept_ = true; // under its hidden name, rather than not at all
  return temp.path_.u8string();
}

} // namespace orlen2::os
