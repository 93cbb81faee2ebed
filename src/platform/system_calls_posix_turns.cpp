// How saves of one file take turns, and keep other programs out while
// they commit, on Linux, macOS and the browser's in-memory file system:
// the save lock, the turn, the lease.
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/vfs.h>
#endif

namespace orlen2::os {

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
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {
// A turn on Linux: a socket name in the system's abstract namespace, named
// after the file (its device and inode, whichever name reaches it) and the
// user. Only one socket can have a name, and it is freed when the socket
// is closed, by the system too when a save is killed: no file is left
// behind. A save waits for its turn without opening the file, so that the
// one whose turn it is may take a lease on it for its commit (TakeLease).
struct FileTurn {
  dev_t device;
  ino_t inode;
  sockaddr_un address{};
  socklen_t length = 0;
  int socket = -1;
};
} // namespace
bool OpenTurn(const std::string& path, void** turn) {
  *turn = nullptr;
  StatBuf st{};
  if (::stat(path.c_str(), &st) != 0) return true; // no file: the open says why
  auto* file = new FileTurn{st.st_dev, st.st_ino};
  file->address.sun_family = AF_UNIX;
  const std::string name = "orlen2-save-" + std::to_string(::geteuid()) + "-" +
                           std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
                           std::to_string(static_cast<unsigned long long>(st.st_ino));
  // An abstract name starts with a zero byte and is not ended by one.
  std::memcpy(file->address.sun_path + 1, name.data(), name.size());
  file->length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  *turn = file;
  return true;
}
LockTry TryTakeTurn(void* turn) {
  auto* file = static_cast<FileTurn*>(turn);
  if (file->socket < 0) file->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (file->socket < 0) return LockTry::Failed;
  if (::bind(file->socket, reinterpret_cast<const sockaddr*>(&file->address), file->length) == 0) return LockTry::Taken;
  return errno == EADDRINUSE ? LockTry::Held : LockTry::Failed;
}
void EndTurn(void* turn) {
  auto* file = static_cast<FileTurn*>(turn);
  if (file->socket >= 0) ::close(file->socket);
  delete file;
}
bool TurnCovers(const void* turn, int fd) {
  const auto* file = static_cast<const FileTurn*>(turn);
  StatBuf st{};
  return file == nullptr || (::fstat(fd, &st) == 0 && st.st_dev == file->device && st.st_ino == file->inode);
}

namespace {
// File systems shared over a network, or served by a program (FUSE): a
// lease there says nothing of other machines' programs, and some refuse
// every lease as if the file were open elsewhere (an SMB share without an
// oplock), which would refuse every save. A save there goes on without.
bool SharedFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
  case NFS_SUPER_MAGIC:
  case SMB_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
  case FUSE_SUPER_MAGIC:
  case CEPH_SUPER_MAGIC:
  case V9FS_MAGIC:
  case AFS_SUPER_MAGIC:
  case AFS_FS_MAGIC:
  case CODA_SUPER_MAGIC: return true;
  default: return false;
  }
}
} // namespace

LeaseTry TakeLease(int fd) {
  if (SharedFileSystem(fd)) return LeaseTry::Withheld;
  // A broken lease signals its holder, with SIGIO unless told otherwise,
  // and SIGIO ends a program that does not handle it. SIGURG is ignored
  // unless handled; the break is looked for (LeaseBroken), not waited for.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return LeaseTry::Failed;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return LeaseTry::Taken;
  switch (errno) {
  case EAGAIN:
  case EBUSY: return LeaseTry::Refused;
  case EACCES: // another user's file
  case EINVAL: // leases switched off (/proc/sys/fs/leases-enable), or none on this file system
  case ENOLCK: return LeaseTry::Withheld;
  default: return LeaseTry::Failed;
  }
}
// A lease being broken reads as the type it is being broken to: none for
// an open for writing (or a truncate). An open only for reading breaks it
// to a read lease; that program reads the old state, as it would have a
// moment before, and can write nothing through it. A look that fails
// tells nothing, and the commit goes on as it would without a lease.
bool LeaseBroken(int fd) { return ::fcntl(fd, F_GETLEASE) == F_UNLCK; }
void EndLease(int fd) { (void)::fcntl(fd, F_SETLEASE, F_UNLCK); }
#else
// A rename gives the name to the new file in one step: no save meets a
// name without a file. Saves of one file take turns by the save lock.
bool OpenTurn(const std::string&, void** turn) {
  *turn = nullptr;
  return true;
}
LockTry TryTakeTurn(void*) { return LockTry::Taken; }
void EndTurn(void*) {}
bool TurnCovers(const void*, int) { return true; }
LeaseTry TakeLease(int) { return LeaseTry::Unavailable; }
bool LeaseBroken(int) { return false; }
void EndLease(int) {}
#endif

} // namespace orlen2::os
