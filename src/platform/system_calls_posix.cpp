// The system calls of file access on Linux, macOS and the browser's
// in-memory file system. How saves take turns and keep other programs
// out is in system_calls_posix_turns.cpp.
#include "platform/system_calls.h"

#include "platform/failure.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace orlen2::os {

std::string SystemReason(int error) {
  if (error == ENOENT) return "File not found";
  return std::generic_category().message(error);
}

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
std::int64_t ChangedNs(const StatBuf& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_ctimespec;
#else
  const struct timespec& t = st.st_ctim;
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
bool IdentityAt(const std::string& path, FileIdentity* identity) {
  StatBuf st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_nlink)};
  return true;
}
fs::path RealTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) throw FileError(path, SystemReason(errno));
  return fs::path(resolved);
}
int CreateExclusive(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
namespace {
// Every extended attribute of `old` (the `user.` ones, the ACL, root's
// `trusted.` ones, a security label), given to the new file. False when
// one could not be read or given: the save then rewrites the file in place
// instead, so no attribute is lost.
bool CarryAttributes(const fs::path& old, int fd) {
#ifdef __linux__
  const ssize_t length = ::listxattr(old.c_str(), nullptr, 0);
  if (length < 0) return errno == ENOTSUP; // a file system without them
  std::string names(static_cast<std::size_t>(length), '\0');
  const ssize_t listed = ::listxattr(old.c_str(), names.data(), names.size());
  if (listed < 0) return false;
  names.resize(static_cast<std::size_t>(listed));
  const auto valueOf = [](auto get, const std::string& name, std::string& value) {
    const ssize_t size = get(name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = get(name.c_str(), value.data(), value.size());
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  };
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value;
    const auto fromOld = [&old](const char* n, void* v, std::size_t s) { return ::getxattr(old.c_str(), n, v, s); };
    if (!valueOf(fromOld, name, value)) return false;
    // The system gives a new file some of them itself (a security label):
    // one it already holds as the old file did needs no setting, which
    // only root could do.
    std::string given;
    const auto fromNew = [fd](const char* n, void* v, std::size_t s) { return ::fgetxattr(fd, n, v, s); };
    if (valueOf(fromNew, name, given) && given == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
#else
  (void)old;
  (void)fd;
#endif
  return true;
}
} // namespace
// The new file gets the old one's owner and group, permission bits,
// attributes and ACL. False when one of them could not be given: only root
// may give a file away, so a player saving a file another user owns cannot
// replace it without changing whose it is. A member of the file's group may
// give the new file that group.
bool TakeWhatTheFileWas(int fd, const fs::path& old, const StatBuf& st) {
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
    // File systems without hard links (FAT on a memory card) rename, never
    // over a file that has the name (a kept state).
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
#if defined(__linux__) && defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // No rename that keeps out of a taken name: looked at first.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str()); // no copy without its file gone: the save stops here
    errno = error;
    return false;
  }
  return true;
}
void FlushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder; the rename stands either way.
  if (result != 0 && error != EINVAL && error != ENOTSUP) throw std::system_error(error, std::generic_category());
}
Exchange ExchangeNames(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE) && !defined(__EMSCRIPTEN__)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return Exchange::Done;
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP ? Exchange::Unsupported
                                                                                       : Exchange::Failed;
#else
  (void)a;
  (void)b;
  return Exchange::Unsupported;
#endif
}
int RemoveName(const fs::path& path) { return ::unlink(path.c_str()); }

// A read lock of the open file itself (so no other descriptor of this
// process drops it), which a look for a write lock sees.
#if defined(F_OFD_SETLK) && !defined(__EMSCRIPTEN__)
constexpr int kSetHold = F_OFD_SETLK;
constexpr int kGetHold = F_OFD_GETLK;
#else
constexpr int kSetHold = F_SETLK;
constexpr int kGetHold = F_GETLK;
#endif
int HoldFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, kSetHold, &lock) == 0) return fd;
  ::close(fd);
  return -1;
}
bool HeldBySave(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, kGetHold, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

} // namespace orlen2::os
