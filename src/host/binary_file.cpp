#include "binary_file.h"

#include "failure.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlen2 {
namespace {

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
int StatPath(const std::string& path, StatBuf* st) { return _wstat64(Wide(path).c_str(), st); }
int StatFd(int fd, StatBuf* st) { return _fstat64(fd, st); }
bool IsRegular(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
const char* KindOf(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR ? "a folder" : "a device"; }
int OpenFd(const std::string& path, FileAccess access) {
  const int flags = _O_BINARY | (access == FileAccess::ReadOnly ? _O_RDONLY : _O_RDWR);
  return _wopen(Wide(path).c_str(), flags);
}
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* byte) {
  return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0 && _read(fd, byte, 1) == 1;
}
bool WriteAt(int fd, std::uint64_t offset, std::uint8_t byte) {
  return _lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0 && _write(fd, &byte, 1) == 1;
}
int SyncFd(int fd) { return _commit(fd); }
void TruncateFd(int fd, std::uint64_t size) { _chsize_s(fd, static_cast<__int64>(size)); }
int CloseFd(int fd) { return _close(fd); }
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
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* byte) {
  ssize_t n;
  do {
    n = ::pread(fd, byte, 1, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == 0) errno = 0;
  return n == 1;
}
bool WriteAt(int fd, std::uint64_t offset, std::uint8_t byte) {
  ssize_t n;
  do {
    n = ::pwrite(fd, &byte, 1, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n == 0) errno = EIO;
  return n == 1;
}
int SyncFd(int fd) { return ::fsync(fd); }
void TruncateFd(int fd, std::uint64_t size) { (void)::ftruncate(fd, static_cast<off_t>(size)); }
int CloseFd(int fd) { return ::close(fd); }
#endif

} // namespace

BinaryFile OpenBinaryFile(const std::string& path, FileAccess access, FileFaults faults) {
  // Look before opening: opening a device or FIFO can block or have effects
  // of its own, and such a name is refused anyway.
  StatBuf st{};
  if (StatPath(path, &st) != 0) throw FileError(path, SystemReason(errno));
  if (!IsRegular(st)) throw FileError(path, std::string("Not a regular file: it is ") + KindOf(st));

  const int fd = OpenFd(path, access);
  if (fd < 0) throw FileError(path, SystemReason(errno));
  // The name may have been replaced between the look and the open.
  if (StatFd(fd, &st) != 0 || !IsRegular(st)) {
    const int error = errno;
    CloseFd(fd);
    throw FileError(path, error != 0 ? SystemReason(error) : "Not a regular file");
  }
  return BinaryFile(path, fd, static_cast<std::uint64_t>(st.st_size), faults);
}

BinaryFile::BinaryFile(std::string path, int handle, std::uint64_t size, FileFaults faults)
    : path_(std::move(path)), handle_(handle), size_(size), faults_(faults) {}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)), size_(other.size_),
      faults_(other.faults_), writes_(other.writes_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) CloseFd(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    faults_ = other.faults_;
    writes_ = other.writes_;
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (handle_ >= 0) CloseFd(handle_);
}

void BinaryFile::Fail(const std::string& reason) const { throw FileError(path_, reason); }

void BinaryFile::CheckPosition(std::uint64_t position) const {
  if (handle_ < 0) Fail("The file is not open");
  if (position < 1 || position > size_) Fail("Position " + std::to_string(position) + " lies past the end of the file");
}

std::uint8_t BinaryFile::ReadByteAt(std::uint64_t position) {
  CheckPosition(position);
  std::uint8_t byte = 0;
  errno = 0;
  if (!ReadAt(handle_, position - 1, &byte))
    Fail(errno != 0 ? SystemReason(errno) : "The file ended before position " + std::to_string(position));
  return byte;
}

void BinaryFile::WriteByteAt(std::uint64_t position, std::uint8_t value) {
  if (handle_ >= 0 && writes_ + 1 == faults_.shortenBeforeWrite) TruncateFd(handle_, faults_.shortenTo);
  // Another program may have shortened the file since it was opened: look
  // again, as a write past the end would lengthen it.
  StatBuf st{};
  if (handle_ >= 0) {
    if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  CheckPosition(position);
  if (++writes_ == faults_.failWrite) Fail(SystemReason(EIO) + " (injected write fault)");
  if (!WriteAt(handle_, position - 1, value)) Fail(SystemReason(errno));
}

void BinaryFile::Flush() {
  if (handle_ < 0) Fail("The file is not open");
  if (faults_.failFlush) Fail(SystemReason(EIO) + " (injected flush fault)");
  if (SyncFd(handle_) != 0) Fail(SystemReason(errno));
}

void BinaryFile::CloseFile() {
  if (handle_ < 0) return;
  // The handle is gone after close() whatever it returns; never close it twice.
  const int result = CloseFd(std::exchange(handle_, -1));
  const int error = errno;
  if (faults_.failClose) Fail(SystemReason(EIO) + " (injected close fault)");
  if (result != 0) Fail(SystemReason(error));
}

} // namespace orlen2
