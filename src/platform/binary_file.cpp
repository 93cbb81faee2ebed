#include "platform/binary_file.h"

#include "platform/failure.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/windows_system.h"
// <windows.h> has ReplaceFile stand for the system's ReplaceFileW; here it
// is this file's own function.
#undef ReplaceFile
#else
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace orlen2 {
namespace {

enum class LockTry { Taken, Held, Failed };

// How long a save waits for another one (or another program holding a lock
// on the file) before it gives up: long enough for any save, short enough
// that a file some program keeps locked never leaves the editor busy.
constexpr std::chrono::milliseconds kLockWait{10000};

std::string SystemReason(int error) {
  if (error == ENOENT) return "File not found";
  return std::generic_category().message(error);
}

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}
using StatBuf = struct _stat64;
int StatPath(const std::string& path, StatBuf* st) {
  // The C library finds no folder named with a separator at its end
  // ("Saves\"), though the system opens it; a drive's root keeps its own.
  std::wstring wide = Wide(path);
  while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':')
    wide.pop_back();
  return _wstat64(wide.c_str(), st);
}
int StatFd(int fd, StatBuf* st) { return _fstat64(fd, st); }
bool IsRegular(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
const char* KindOf(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR ? "a folder" : "a device"; }
std::int64_t ModifiedNs(const StatBuf& st) { return static_cast<std::int64_t>(st.st_mtime) * 1000000000; }
int OpenFd(const std::string& path, FileAccess access) {
  const int flags = _O_BINARY | _O_NOINHERIT | (access == FileAccess::ReadOnly ? _O_RDONLY : _O_RDWR);
  const int fd = _wopen(Wide(path).c_str(), flags);
  if (fd < 0 || access == FileAccess::ReadOnly) return fd;
  // A file with the read-only attribute is not written. The system refuses
  // to open it for writing, but not every implementation of it does
  // (Wine run by root does), so the open file is looked at as well.
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    _close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}
long long ReadAtFd(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _read(fd, data, static_cast<unsigned>(length));
}
long long WriteAtFd(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _write(fd, data, static_cast<unsigned>(length));
}
long long WriteFd(int fd, const std::uint8_t* data, std::size_t length) {
  return _write(fd, data, static_cast<unsigned>(length));
}
int SyncFd(int fd) { return _commit(fd); }
int ResizeFd(int fd, std::uint64_t size) {
  const errno_t error = _chsize_s(fd, static_cast<__int64>(size));
  if (error != 0) errno = error;
  return error == 0 ? 0 : -1;
}
int CloseFd(int fd) { return _close(fd); }
// The save lock is a byte far past the end of any real file: Windows locks
// are binding, and locking the data itself would keep readers out.
LockTry TryLockFd(int fd) {
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return LockTry::Taken;
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return LockTry::Held;
  errno = EACCES;
  return LockTry::Failed;
}
bool FileIndex(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info);
}
bool SameFile(int fd, const std::string& path) {
  errno = 0; // a file not found, or another one: another program's doing
  BY_HANDLE_FILE_INFORMATION open{}, named{};
  if (!FileIndex(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &open)) return false;
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = FileIndex(handle, &named);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}
std::uint64_t LinkCount(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (FileIndex(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) return info.nNumberOfLinks;
  errno = EIO;
  return 0;
}
#else
using StatBuf = struct stat;
int StatPath(const std::string& path, StatBuf* st) { return ::stat(path.c_str(), st); }
int StatFd(int fd, StatBuf* st) { return ::fstat(fd, st); }
bool IsRegular(const StatBuf& st) { return S_ISREG(st.st_mode); }
const char* KindOf(const StatBuf& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}
std::int64_t ModifiedNs(const StatBuf& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
int OpenFd(const std::string& path, FileAccess access) {
  // O_NONBLOCK: should the name turn into a FIFO between the check and the
  // open, the open must not wait for a writer. O_NOCTTY: never adopt a terminal.
  const int flags = (access == FileAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
long long ReadAtFd(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length) {
  ssize_t n;
  do {
    n = ::pread(fd, data, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}
long long WriteAtFd(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  ssize_t n;
  do {
    n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}
long long WriteFd(int fd, const std::uint8_t* data, std::size_t length) {
  ssize_t n;
  do {
    n = ::write(fd, data, length);
  } while (n < 0 && errno == EINTR);
  return n;
}
int SyncFd(int fd) { return ::fsync(fd); }
int ResizeFd(int fd, std::uint64_t size) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result;
}
int CloseFd(int fd) { return ::close(fd); }
// A write lock on the whole file, held by the open file itself where the
// system has such locks (so no other descriptor of this process drops it).
LockTry TryLockFd(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The browser build's in-memory file system takes the plain kind only
  // (and grants it: a page makes one save at a time).
#if defined(F_OFD_SETLK) && !defined(__EMSCRIPTEN__)
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  if (::fcntl(fd, command, &lock) == 0) return LockTry::Taken;
  return errno == EAGAIN || errno == EACCES || errno == EINTR ? LockTry::Held : LockTry::Failed;
}
// Whether `path` names the open file; errno tells a failed look (other
// than a name gone) from another file.
bool SameFile(int fd, const std::string& path) {
  StatBuf open{};
  StatBuf named{};
  errno = 0;
  if (::fstat(fd, &open) != 0) return false;
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) errno = 0; // the name is gone: another program took it away
    return false;
  }
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
std::uint64_t LinkCount(int fd) {
  StatBuf st{};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_nlink) : 0;
}
#endif

// Test seam: another program writes the file (its time moves on a second).
void TouchForTesting(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path name = std::filesystem::u8path(path);
  std::filesystem::last_write_time(name, std::filesystem::last_write_time(name, ignored) + std::chrono::seconds(1),
                                   ignored);
}

FileStamp StampOf(const StatBuf& st) { return {static_cast<std::uint64_t>(st.st_size), ModifiedNs(st)}; }

} // namespace

const char* const kChangedMeanwhile =
    "Another program wrote the file while it was being saved; nothing was written. Open it again";

BinaryFile OpenBinaryFile(const std::string& path, FileAccess access, FileFaults faults) {
  // Look before opening: opening a device or FIFO can block or have effects
  // of its own, and such a name is refused anyway.
  StatBuf st{};
  if (StatPath(path, &st) != 0) throw FileError(path, SystemReason(errno));
  if (!IsRegular(st)) throw FileError(path, std::string("Not a regular file: it is ") + KindOf(st));

  const int fd = OpenFd(path, access);
  if (fd < 0) throw FileError(path, SystemReason(errno));
  // The name may have been replaced between the look and the open.
  const bool looked = StatFd(fd, &st) == 0;
  if (!looked || !IsRegular(st)) {
    const int error = looked ? 0 : errno; // errno is stale when the look worked
    CloseFd(fd);
    throw FileError(path, error != 0 ? SystemReason(error) : std::string("Not a regular file: it is ") + KindOf(st));
  }
  return BinaryFile(path, fd, StampOf(st), faults);
}

BinaryFile::BinaryFile(std::string path, int handle, FileStamp stamp, FileFaults faults)
    : path_(std::move(path)), handle_(handle), stamp_(stamp), faults_(faults) {}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)), stamp_(other.stamp_),
      faults_(other.faults_), writes_(other.writes_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) CloseFd(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    stamp_ = other.stamp_;
    faults_ = other.faults_;
    writes_ = other.writes_;
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (handle_ >= 0) CloseFd(handle_);
}

void BinaryFile::Fail(const std::string& reason) const { throw FileError(path_, reason); }

void BinaryFile::CheckRange(std::uint64_t offset, std::size_t length) const {
  if (handle_ < 0) Fail("The file is not open");
  if (offset > stamp_.size || length > stamp_.size - offset)
    Fail("Offset " + std::to_string(offset + length) + " lies past the end of the file");
}

Bytes BinaryFile::ReadAt(std::uint64_t offset, std::size_t length) {
  CheckRange(offset, length);
  Bytes bytes(length);
  if (length == 0) return bytes;
  // A read may return fewer bytes than asked (network and FUSE file systems
  // do); only a read that returns none has met the end of the file.
  for (std::size_t done = 0; done < length;) {
    const std::size_t ask = faults_.shortReads > 0 ? std::min(faults_.shortReads, length - done) : length - done;
    errno = 0;
    const long long n = ReadAtFd(handle_, offset + done, bytes.data() + done, ask);
    if (n < 0) Fail(errno != 0 ? SystemReason(errno) : SystemReason(EIO));
    if (n == 0) Fail("The file ended before offset " + std::to_string(offset + length));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

void BinaryFile::WriteAt(std::uint64_t offset, const Bytes& bytes) {
  if (handle_ >= 0 && writes_ + 1 == faults_.shortenBeforeWrite) (void)ResizeFd(handle_, faults_.shortenTo);
  // Another program may have shortened the file since it was opened: look
  // again, as a write past the end would lengthen it.
  StatBuf st{};
  if (handle_ >= 0) {
    if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
    stamp_ = StampOf(st);
  }
  CheckRange(offset, bytes.size());
  ++writes_;
  if (faults_.failWrite > 0 && writes_ >= faults_.failWrite && writes_ < faults_.failWrite + faults_.failWrites) {
    if (faults_.tornBytes > 0)
      (void)WriteAtFd(handle_, offset, bytes.data(), std::min(faults_.tornBytes, bytes.size()));
    Fail(SystemReason(EIO) + " (injected write fault)");
  }
  // One call: a partial write is a failure like any other, and the caller
  // puts the old bytes back.
  const long long n = WriteAtFd(handle_, offset, bytes.data(), bytes.size());
  if (n != static_cast<long long>(bytes.size())) Fail(SystemReason(n < 0 ? errno : EIO));
}

FileStamp BinaryFile::Restamp() {
  StatBuf st{};
  if (handle_ < 0) Fail("The file is not open");
  if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
  stamp_ = StampOf(st);
  return stamp_;
}

void BinaryFile::Flush() {
  if (handle_ < 0) Fail("The file is not open");
  if (faults_.failFlush) Fail(SystemReason(EIO) + " (injected flush fault)");
  if (SyncFd(handle_) != 0) Fail(SystemReason(errno));
}

void BinaryFile::LockForSave() {
  if (handle_ < 0) Fail("The file is not open");
  const auto wait = faults_.lockWaitMs > 0 ? std::chrono::milliseconds(faults_.lockWaitMs) : kLockWait;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const LockTry tried = TryLockFd(handle_);
    if (tried == LockTry::Taken) break;
    if (tried == LockTry::Failed) Fail("Could not lock the file for the save: " + SystemReason(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      Fail("Another save or another program has held the file too long; nothing was saved. Try again");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Restamp(); // the save that held it may have written it
}

bool BinaryFile::BeingWritten() {
  if (handle_ < 0) return false;
  // A program that has just emptied the file may not have written it yet.
  for (const int wait : {0, 20, 100}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    StatBuf st{};
    if (StatFd(handle_, &st) != 0) return false;
    if (StampOf(st) != stamp_ || !StillNamed()) return true;
  }
  return false;
}

bool BinaryFile::StillNamed() const { return handle_ >= 0 && SameFile(handle_, path_); }

void BinaryFile::CheckUnchanged(std::uint64_t offset, const Bytes* expected) {
  if (handle_ < 0) Fail("The file is not open");
  if (faults_.changeBeforeCommit) TouchForTesting(path_);
  StatBuf st{};
  if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
  if (StampOf(st) != stamp_) Fail(kChangedMeanwhile);
  if (!StillNamed()) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile);
  // The bytes themselves: a time stamp may be too coarse to tell a write
  // made within the same tick.
  if (!expected) return;
  bool same = false;
  try {
    same = ReadAt(offset, expected->size()) == *expected;
  } catch (const FileError&) {
    if (!BeingWritten()) throw; // a failure of the disk, not another program's write
  }
  if (!same) Fail(kChangedMeanwhile);
}

void BinaryFile::CloseFile() {
  if (handle_ < 0) return;
  // The handle is gone after close() whatever it returns; never close it twice.
  const int result = CloseFd(std::exchange(handle_, -1));
  const int error = errno;
  if (faults_.failClose) Fail(SystemReason(EIO) + " (injected close fault)");
  if (result != 0) Fail(SystemReason(error));
}

// ---------------------------------------------------------------------------
// Replacing a whole file

namespace {

namespace fs = std::filesystem;

// The new contents are written under a hidden name beside the old file:
// ".NAME.orlen2-XXXXXX". A save killed before its rename leaves such a file;
// the next save of the same file removes it.
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempChars = "abcdefghijklmnopqrstuvwxyz0123456789";

// The name's first 64 bytes at most (cut between two characters), so that a
// long name leaves room for the rest within the system's limit.
std::string TempPrefix(const fs::path& target) {
  std::string name = target.filename().u8string();
  if (name.size() > 64) {
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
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

void RemoveLeftovers(const fs::path& target) {
  const std::string prefix = TempPrefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (IsLeftover(*it, prefix)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Removes the new file unless it was renamed into place.
class TempFile {
public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (handle_ >= 0) CloseFd(handle_);
    if (!kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  int handle_ = -1;
  bool kept_ = false;
  const fs::path path_;
};

fs::path TempName(const fs::path& target, std::mt19937& random) {
  std::string name = TempPrefix(target);
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kTempChars[random() % kTempChars.size()];
  return target.parent_path() / fs::u8path(name);
}

#ifdef _WIN32
fs::path RealTarget(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::u8path(path), ec);
  if (ec) throw FileError(path, ec.message());
  return target;
}
int CreateExclusive(const fs::path& path, const StatBuf&) {
  return _wopen(path.c_str(), _O_BINARY | _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// A file with the read-only attribute is not replaced: Windows refuses the
// move, but not every implementation of it does (Wine does not), so the
// check is made here. The new file is given the old one's hidden and
// system marks before the replace, as not every implementation of
// ReplaceFileW carries them over.
bool RenameOver(const fs::path& from, const fs::path& to) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const DWORD marks = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (marks != 0) (void)SetFileAttributesW(from.c_str(), marks | FILE_ATTRIBUTE_ARCHIVE);
  // ReplaceFileW gives the new file what the old one was: attributes,
  // security descriptor, creation time, short name and alternate streams.
  // Should it fail to carry one over, nothing is replaced.
  if (!::ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr)) return false;
  // It has no write-through: flushing the file commits the file system's
  // journal, which holds the rename as well.
  const HANDLE handle = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    (void)FlushFileBuffers(handle);
    CloseHandle(handle);
  }
  return true;
}
// Gives the copy its name, where no file has it.
bool RenameToNew(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}
int LastError() {
  switch (GetLastError()) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION: // another program has the file open
  case ERROR_LOCK_VIOLATION:
  case ERROR_UNABLE_TO_REMOVE_REPLACED: return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS: return EEXIST;
  default: return EIO;
  }
}
void FlushFolder(const fs::path&) {} // the renames above have flushed themselves
// ReplaceFileW keeps what the file was, or fails.
bool TakeWhatTheFileWas(int, const fs::path&, const StatBuf&, const FileFaults&) { return true; }
#else
fs::path RealTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) throw FileError(path, SystemReason(errno));
  return fs::path(resolved);
}
int CreateExclusive(const fs::path& path, const StatBuf&) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
// The `user.` extended attributes and the ACL of `old`, given to the new
// file. False when one could not be carried over.
bool CarryAttributes(const fs::path& old, int fd) {
#ifdef __linux__
  const ssize_t length = ::listxattr(old.c_str(), nullptr, 0);
  if (length < 0) return errno == ENOTSUP; // a file system without them
  std::string names(static_cast<std::size_t>(length), '\0');
  const ssize_t listed = ::listxattr(old.c_str(), names.data(), names.size());
  if (listed < 0) return false;
  names.resize(static_cast<std::size_t>(listed));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    // Others are the system's own (a security label it gives any new file)
    // or root's; a default ACL belongs to folders only.
    if (name.rfind("user.", 0) != 0 && name != "system.posix_acl_access") continue;
    const ssize_t size = ::getxattr(old.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::getxattr(old.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) return false;
  }
#else
  (void)old;
  (void)fd;
#endif
  return true;
}
// The new file gets the old one's owner and group, permission bits,
// attributes and ACL. False when one of them could not be given: only root
// may give a file away, so a player saving a file another user owns cannot
// replace it without changing whose it is. A member of the file's group may
// give the new file that group.
bool TakeWhatTheFileWas(int fd, const fs::path& old, const StatBuf& st, const FileFaults& faults) {
  if (faults.keepNothing) return false;
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  // After the owner: a change of group clears the set-id bits.
  if (::fchmod(fd, st.st_mode & 07777) != 0) return false;
  StatBuf now{};
  if (::fstat(fd, &now) != 0 || now.st_uid != st.st_uid || now.st_gid != st.st_gid) return false;
  return CarryAttributes(old, fd);
}
bool RenameOver(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
// Gives the copy its name. The save's lock keeps our own saves from making
// it meanwhile; link() would refuse to take a name another program took.
bool RenameToNew(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    // File systems without hard links (FAT on a memory card) rename.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str()); // no copy without its file gone: the save stops here
    errno = error;
    return false;
  }
  return true;
}
int LastError() { return errno; }
void FlushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename stands either way.
  if (result != 0 && error != EINVAL && error != ENOTSUP) throw std::system_error(error, std::generic_category());
}
#endif

// A new hidden file beside `target`, to be filled and renamed.
std::unique_ptr<TempFile> CreateTemp(const fs::path& target, const std::string& path, const StatBuf& old) {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = TempName(target, random);
    const int fd = CreateExclusive(name, old);
    if (fd >= 0) {
      auto temp = std::make_unique<TempFile>(std::move(name));
      temp->handle_ = fd;
      return temp;
    }
    if (errno != EEXIST) throw FileError(path, "Could not create a new file in its folder: " + SystemReason(errno));
  }
  throw FileError(path, "Could not create a new file in its folder");
}

// Writes `bytes` into the new file, flushes and closes it. Returns what it
// looked like once flushed.
StatBuf FillTemp(TempFile& temp, const Bytes& bytes, const std::string& path, const FileFaults& faults) {
  int writes = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t length = bytes.size() - done;
    if (++writes == faults.failWrite) {
      if (faults.tornBytes > 0) (void)WriteFd(temp.handle_, bytes.data() + done, std::min(faults.tornBytes, length));
      throw FileError(path, SystemReason(EIO) + " (injected write fault)");
    }
    const long long n = WriteFd(temp.handle_, bytes.data() + done, length);
    if (n <= 0) throw FileError(path, SystemReason(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (faults.failFlush) throw FileError(path, SystemReason(EIO) + " (injected flush fault)");
  if (SyncFd(temp.handle_) != 0) throw FileError(path, SystemReason(errno));
  StatBuf written{};
  if (StatFd(temp.handle_, &written) != 0) throw FileError(path, SystemReason(errno));
  const int closed = CloseFd(std::exchange(temp.handle_, -1));
  if (faults.failClose) throw FileError(path, SystemReason(EIO) + " (injected close fault)");
  if (closed != 0) throw FileError(path, SystemReason(errno));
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

// A name of up to 255 bytes, the most most file systems allow, takes the
// dot and ".orlen2.bak" when it has at most this many bytes.
constexpr std::size_t kLongestCopiedName = 255 - std::string_view(".").size() - std::string_view(".orlen2.bak").size();

fs::path CopyPath(const std::string& path) {
  fs::path target;
  try {
    target = RealTarget(path);
  } catch (const FileError&) {
    target = fs::u8path(path); // the file is gone; its copy may not be
  }
  std::string name = target.filename().u8string();
  if (name.size() > kLongestCopiedName) {
    // FNV-1a of the whole name tells apart two long names that begin alike.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + tail;
  }
  return target.parent_path() / fs::u8path("." + name + ".orlen2.bak");
}

// The copy's record, its last bytes: a mark, then the lengths of the old
// contents and of the new bytes, each 8 bytes, least significant first.
constexpr std::string_view kCopyMark = "orlen2 new bytes";
constexpr std::size_t kCopyRecord = 16 + 8 + 8;

void PutLength(Bytes& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint64_t GetLength(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

struct CopyParts {
  Bytes old;
  std::optional<Bytes> written; // none in a copy an older version kept
};

CopyParts SplitCopy(Bytes copy) {
  CopyParts parts;
  const std::size_t size = copy.size();
  if (size >= kCopyRecord &&
      std::equal(kCopyMark.begin(), kCopyMark.end(), copy.begin() + static_cast<std::ptrdiff_t>(size - kCopyRecord))) {
    const std::uint64_t oldLength = GetLength(copy, size - 16);
    const std::uint64_t newLength = GetLength(copy, size - 8);
    if (oldLength <= size && newLength <= size && oldLength + newLength + kCopyRecord == size) {
      const auto newStart = copy.begin() + static_cast<std::ptrdiff_t>(oldLength);
      parts.written = Bytes(newStart, newStart + static_cast<std::ptrdiff_t>(newLength));
      copy.resize(static_cast<std::size_t>(oldLength));
    }
  }
  parts.old = std::move(copy);
  return parts;
}

// Every byte of `file` the old state's or the new one's at its offset.
CopyVerdict Judge(const Bytes& file, const CopyParts& parts) {
  if (file == parts.old) return CopyVerdict::Settled;
  if (!parts.written) return CopyVerdict::Changed;
  const Bytes& written = *parts.written;
  if (file == written) return CopyVerdict::Settled;
  const Bytes& old = parts.old;
  if (file.size() < std::min(old.size(), written.size()) || file.size() > std::max(old.size(), written.size()))
    return CopyVerdict::Changed;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const bool wasOld = i < old.size() && file[i] == old[i];
    const bool isNew = i < written.size() && file[i] == written[i];
    if (!wasOld && !isNew) return CopyVerdict::Changed;
  }
  return CopyVerdict::Torn;
}

// Gives the filled file `temp` a name of its own beside `target`:
// "NAME-kept.EXT", or "NAME-kept2.EXT" and so on where that is taken.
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
    if (LastError() != EEXIST) break;
  }
  temp.kept_ = true; // under its hidden name, rather than not at all
  return temp.path_.u8string();
}

// The commit as a compare-and-swap, where the system has one: the new file
// and the old one trade names in one step (Linux's RENAME_EXCHANGE), so
// what stood at the name comes back and is looked at once it can no longer
// change what the name holds. Should it not be the file that was read, as
// it was read (another program renamed its save over it, or wrote into it
// after the last look), the two trade back, and nothing was written.
// False, with nothing done, where the file system cannot trade names; the
// caller renames then, with only the last look before it. What remains
// either way: a program that opened the old file before the trade and
// writes into it after this look writes into a file no longer named.
bool SwapIn(TempFile& temp, const fs::path& target, const StatBuf& old, const StatBuf& written,
            const std::string& path) {
#if defined(__linux__) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
  const auto exchange = [&] {
    return ::renameat2(AT_FDCWD, temp.path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
  };
  if (!exchange()) {
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    throw FileError(path, SystemReason(errno));
  }
  StatBuf was{};
  if (::stat(temp.path_.c_str(), &was) != 0) {
    // Not seen, not kept: the two trade back.
    const std::string reason = SystemReason(errno);
    if (exchange())
      throw FileError(path, "The file that stood at the name could not be looked at (" + reason +
                                "), so the save was taken back; nothing was written");
    throw FileError(path, "The file that stood at the name could not be looked at (" + reason + "); it is kept as \"" +
                              NameApart(temp, target, path) + "\"");
  }
  if (was.st_dev == old.st_dev && was.st_ino == old.st_ino && StampOf(was) == StampOf(old)) {
    // The old file goes, asked twice; what remains the next save removes.
    if (::unlink(temp.path_.c_str()) != 0) (void)::unlink(temp.path_.c_str());
    temp.kept_ = true;
    return true;
  }
  // Another program saved meanwhile. Of the two files now named, the name
  // gets the newest that is not ours, as it would have without this save;
  // the other program may still be saving, so each trade is looked at again.
  for (int round = 0; round < 16; ++round) {
    StatBuf named{};
    StatBuf hidden{};
    if (::stat(target.c_str(), &named) != 0 || ::stat(temp.path_.c_str(), &hidden) != 0) break;
    const auto ours = [&](const StatBuf& st) {
      return st.st_dev == written.st_dev && st.st_ino == written.st_ino && StampOf(st) == StampOf(written);
    };
    if (ours(hidden)) throw FileError(path, kChangedMeanwhile); // ours goes
    if (!ours(named) && ModifiedNs(named) >= ModifiedNs(hidden))
      throw FileError(path, kChangedMeanwhile); // the other's older save goes, as its newer one would have it
    if (!exchange()) break;
  }
  // Never lose another program's save: what stood at the name meanwhile
  // is kept under a name of its own.
  throw FileError(path, "Another program wrote the file while it was being saved; nothing was written, and what "
                        "stood at its name meanwhile is kept as \"" +
                            NameApart(temp, target, path) + "\". Open both again");
#else
  (void)temp;
  (void)target;
  (void)old;
  (void)written;
  (void)path;
  return false;
#endif
}

Bytes ReadWholeFile(const std::string& path) {
  BinaryFile file = OpenBinaryFile(path, FileAccess::ReadOnly);
  if (file.Size() > (64u << 20)) throw FileError(path, "The file is too large to be a save state");
  Bytes bytes = file.ReadAt(0, static_cast<std::size_t>(file.Size()));
  file.CloseFile();
  return bytes;
}

} // namespace

std::optional<FileStamp> ReplaceFile(const std::string& path, const Bytes& bytes, const FileFaults& faults,
                                     const FileStamp* expected) {
  const fs::path target = RealTarget(path);
  StatBuf old{};
  if (StatPath(target.u8string(), &old) != 0) throw FileError(path, SystemReason(errno));
  if (!IsRegular(old)) throw FileError(path, std::string("Not a regular file: it is ") + KindOf(old));
  RemoveLeftovers(target);

  const std::unique_ptr<TempFile> temp = CreateTemp(target, path, old);
  if (!TakeWhatTheFileWas(temp->handle_, target, old, faults)) return std::nullopt; // the new file goes again
  const StatBuf written = FillTemp(*temp, bytes, path, faults);
  if (faults.failRename) throw FileError(path, SystemReason(EIO) + " (injected rename fault)");
  if (expected) { // the last look
    if (faults.changeBeforeCommit) TouchForTesting(target.u8string());
    StatBuf now{};
    if (StatPath(target.u8string(), &now) != 0)
      throw FileError(path, errno == ENOENT ? kChangedMeanwhile : SystemReason(errno));
    if (StampOf(now) != *expected || now.st_ino != old.st_ino || now.st_dev != old.st_dev)
      throw FileError(path, kChangedMeanwhile);
  }
  if (expected && SwapIn(*temp, target, old, written, path)) {
    // The old file now has the new file's hidden name: TempFile removes it.
    FlushFolderOf(target, path, "The new state is in place");
    return StampOf(written);
  }
  if (!RenameOver(temp->path_, target)) throw FileError(path, SystemReason(LastError()));
  temp->kept_ = true;
  FlushFolderOf(target, path, "The new state is in place");
  return StampOf(written);
}

std::string CopyNameOf(const std::string& path) { return CopyPath(path).u8string(); }

Bytes CopyContents(const Bytes& old, const Bytes& written) {
  Bytes copy;
  copy.reserve(old.size() + written.size() + kCopyRecord);
  copy.insert(copy.end(), old.begin(), old.end());
  copy.insert(copy.end(), written.begin(), written.end());
  copy.insert(copy.end(), kCopyMark.begin(), kCopyMark.end());
  PutLength(copy, old.size());
  PutLength(copy, written.size());
  return copy;
}

std::optional<std::string> InterruptedSaveCopy(const std::string& path) {
  const std::string copy = CopyNameOf(path);
  StatBuf st{};
  if (StatPath(copy, &st) != 0 || !IsRegular(st)) return std::nullopt;
  return copy;
}

std::optional<InterruptedCopy> ExamineInterruptedSave(const std::string& path) {
  const std::optional<std::string> copy = InterruptedSaveCopy(path);
  if (!copy) return std::nullopt;
  StatBuf st{};
  if (StatPath(path, &st) != 0 && errno == ENOENT) return InterruptedCopy{*copy, CopyVerdict::FileGone};
  const Bytes file = ReadWholeFile(path);
  return InterruptedCopy{*copy, Judge(file, SplitCopy(ReadWholeFile(*copy)))};
}

std::optional<InterruptedCopy> SettleInterruptedSave(const std::string& path) {
  std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found || found->verdict != CopyVerdict::Settled) return found;
  try {
    BinaryFile file = OpenBinaryFile(path, FileAccess::ReadWrite);
    file.LockForSave();
    found = ExamineInterruptedSave(path); // now that no save of ours is under way
    if (found && found->verdict == CopyVerdict::Settled) {
      DeleteCopy(path);
      return std::nullopt;
    }
  } catch (const FileError&) {
    // Not ours to write: the copy stays, harmless, until a save may.
  }
  return found;
}

void RefuseAfterInterruptedSave(const std::string& path) {
  const std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found) return;
  if (found->verdict == CopyVerdict::Settled) {
    DeleteCopy(path); // the save the copy was for finished, or never started
    return;
  }
  const std::string what = found->verdict == CopyVerdict::Changed
                               ? ", and the file was changed since. Nothing was saved: keep the copy as a file of its "
                                 "own, or delete it, first"
                               : ". Nothing was saved: put the copy back or delete it first";
  throw FileError(path, "An earlier save of this file was interrupted, and its old state is kept whole in \"" +
                            found->copy + "\"" + what);
}

void DeleteCopy(const std::string& path) {
  const fs::path copy = CopyPath(path);
  std::error_code ec;
  if (!fs::remove(copy, ec) && ec) throw FileError(copy.u8string(), ec.message());
  FlushFolderOf(copy, copy.u8string(), "The copy is deleted");
}

CopyVerdict PutBackCopy(const std::string& path, const FileFaults& faults) {
  BinaryFile file = OpenBinaryFile(path, FileAccess::ReadWrite, faults);
  file.LockForSave();
  // Judged again under the lock: the look that offered the copy may be old.
  const std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found) file.Fail("No save of this file was interrupted: there is no copy to put back");
  switch (found->verdict) {
  case CopyVerdict::Torn: break;
  case CopyVerdict::Settled:
    DeleteCopy(path); // the file is whole: the save finished, or never started
    file.CloseFile();
    return CopyVerdict::Settled;
  case CopyVerdict::Changed:
  case CopyVerdict::FileGone:
    file.Fail("The file was changed after the interrupted save (through another of its names, or by another "
              "program), so its copy, \"" +
              found->copy + "\", was not put back over it");
  }
  file.WriteWhole(SplitCopy(ReadWholeFile(found->copy)).old);
  DeleteCopy(path); // only once the old state is back and flushed
  file.CloseFile();
  return CopyVerdict::Torn;
}

std::string KeepCopyApart(const std::string& path) {
  const std::optional<std::string> copy = InterruptedSaveCopy(path);
  if (!copy) throw FileError(path, "No save of this file was interrupted: there is no copy to keep");
  const Bytes old = SplitCopy(ReadWholeFile(*copy)).old;
  fs::path target;
  try {
    target = RealTarget(path);
  } catch (const FileError&) {
    target = fs::u8path(path);
  }
  StatBuf st{};
  (void)StatPath(*copy, &st);
  const std::unique_ptr<TempFile> temp = CreateTemp(target, path, st);
  (void)FillTemp(*temp, old, path, {});
  const std::string kept = NameApart(*temp, target, path);
  if (kept != temp->path_.u8string()) {
    DeleteCopy(path);
    return kept;
  }
  temp->kept_ = false;
  throw FileError(path, "Could not keep the copy's old state as a file of its own: " + SystemReason(LastError()));
}

FileStamp BinaryFile::ReplaceWhole(const Bytes& bytes) {
  if (!StillNamed()) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile);
  // A new file would leave the old state under the file's other names.
  errno = 0;
  const std::uint64_t links = LinkCount(handle_);                             // 0: not known, or no name left
  if (links == 0) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile); // renamed over meanwhile
  if (links > 1) return RewriteBehindCopy(bytes);
  const FileStamp expected = stamp_;
#ifdef _WIN32
  CloseFile(); // Windows renames over no file a program holds open
#endif
  const std::optional<FileStamp> stamp = ReplaceFile(path_, bytes, faults_, &expected);
  if (!stamp) return RewriteBehindCopy(bytes); // only where the file is still held
  // The old file, whose name the new one has taken: its close changes nothing.
  if (handle_ >= 0) CloseFd(std::exchange(handle_, -1));
  return *stamp;
}

void BinaryFile::WriteWhole(const Bytes& bytes) {
  if (handle_ < 0) Fail("The file is not open");
  ++writes_;
  if (faults_.failWrite > 0 && writes_ >= faults_.failWrite && writes_ < faults_.failWrite + faults_.failWrites) {
    if (faults_.tornBytes > 0) (void)WriteAtFd(handle_, 0, bytes.data(), std::min(faults_.tornBytes, bytes.size()));
    Fail(SystemReason(EIO) + " (injected write fault)");
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const long long n = WriteAtFd(handle_, done, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail(SystemReason(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (ResizeFd(handle_, bytes.size()) != 0) Fail(SystemReason(errno));
  Flush();
}

FileStamp BinaryFile::RewriteBehindCopy(const Bytes& bytes) {
  if (handle_ < 0) Fail("The file is not open");
  const fs::path target = RealTarget(path_);
  const fs::path copy = CopyPath(path_);
  RefuseAfterInterruptedSave(path_);
  RemoveLeftovers(target);

  // The old contents, whole and flushed under the copy's name, before the
  // file itself is touched.
  const Bytes old = ReadAt(0, static_cast<std::size_t>(stamp_.size));
  StatBuf st{};
  if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
  {
    const std::unique_ptr<TempFile> temp = CreateTemp(target, path_, st);
    (void)FillTemp(*temp, CopyContents(old, bytes), path_, {});
    if (!RenameToNew(temp->path_, copy))
      Fail("Could not keep a copy of the old state beside it: " + SystemReason(LastError()));
    temp->kept_ = true;
  }
  const auto dropCopy = [&] {
    std::error_code ignored;
    fs::remove(copy, ignored);
  };
  try {
    // The copy must be on the disk before the file is touched.
    FlushFolderOf(copy, path_, "Nothing was saved: a copy of the old state was made");
    CheckUnchanged(); // the last look
  } catch (const FileError&) {
    dropCopy();
    throw;
  }

  if (faults_.killInRewrite) {
    (void)WriteAtFd(handle_, 0, bytes.data(), bytes.size() / 2);
    Fail("Killed (injected)");
  }
  try {
    WriteWhole(bytes);
  } catch (const FileError& error) {
    try {
      WriteWhole(old);
    } catch (const FileError& again) {
      Fail(error.Reason() + "; putting the old state back failed too (" + again.Reason() +
           "). The old state is kept whole in \"" + copy.u8string() + "\"");
    }
    dropCopy();
    throw;
  }
  FileStamp stamp;
  try {
    stamp = Restamp();
  } catch (const FileError& error) {
    Fail("The new state is saved, but the last look at the file failed (" + error.Reason() +
         "); its copy of the old state is left beside it, and the next Open deletes it");
  }
  std::error_code ec;
  fs::remove(copy, ec);
  if (ec)
    Fail("The new state is saved, but the copy of the old one, \"" + copy.u8string() +
         "\", could not be deleted: " + ec.message());
  FlushFolderOf(copy, path_, "The new state is saved");
  CloseFile();
  return stamp;
}

} // namespace orlen2
