// The system calls that file access is made of, one small function each,
// so that the rest of this layer reads the same on every system. Each kind
// of system has its file: system_calls_posix.cpp (Linux, macOS and the
// browser's in-memory file system) and system_calls_windows.cpp. Only this
// layer's own files include this header.
//
// The functions return what the system returns (-1 or false on failure)
// and leave the reason in errno, as the C library does. The layer makes
// the calls a disk can fail part-way through FileCalls (file_calls.h),
// whose own are these.
#pragma once

#include "platform/binary_file.h"
#include "platform/file_calls.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace orlen2::os {

namespace fs = std::filesystem;

// Looking at a file.
int StatPath(const std::string& path, StatBuf* st);
int StatFd(int fd, StatBuf* st);
bool IsRegular(const StatBuf& st);
const char* KindOf(const StatBuf& st); // "a folder", for a file that is not a regular one
// Why such a file is refused: "Not a regular file: it is a folder".
inline std::string NotRegular(const StatBuf& st) { return std::string("Not a regular file: it is ") + KindOf(st); }
std::int64_t ModifiedNs(const StatBuf& st);
std::int64_t ChangedNs(const StatBuf& st);
inline FileStamp StampOf(const StatBuf& st) {
  return {static_cast<std::uint64_t>(st.st_size), ModifiedNs(st), ChangedNs(st)};
}

// An open file.
int OpenFd(const std::string& path, FileAccess access);
long long ReadAtFd(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length);
long long WriteAtFd(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length);
long long WriteFd(int fd, const std::uint8_t* data, std::size_t length); // at the file's position
int SyncFd(int fd);
int ResizeFd(int fd, std::uint64_t size);
int CloseFd(int fd);

// The save lock of an open file (see BinaryFile::LockForSave).
enum class LockTry { Taken, Held, Failed };
LockTry TryLockFd(int fd);

// A save's turn (see SaveTurn): a system object named after the file `path`
// names (on Windows its name, on Linux the file itself). False, with errno,
// when it cannot be made; `*turn` stays null where the system has no turns,
// or no file has the name. Throws FileError for a name that cannot be made
// whole (as RealTarget).
bool OpenTurn(const std::string& path, void** turn);
LockTry TryTakeTurn(void* turn);
void EndTurn(void* turn);                  // given up, where it was taken, and closed
bool TurnCovers(const void* turn, int fd); // whether the turn is the open file's (a null turn covers any)

// A write lease on the open file `fd`, for a commit (Linux): the system
// grants it only while no other open file has the file open, and breaks it
// when one opens it meanwhile (that open then waits until the lease is
// given up). LeaseBroken tells of an open for writing. Withheld where the
// system has leases but grants none for this file (another user's, one on
// a network or FUSE file system); Failed, with errno, where asking failed
// otherwise; Unavailable where the system has none (Windows).
enum class LeaseTry { Taken, Refused, Withheld, Failed, Unavailable };
LeaseTry TakeLease(int fd);
bool LeaseBroken(int fd);
void EndLease(int fd);

// Whether `path` names the open file. errno is 0 after a look that found
// another file or none; else it tells why the look failed.
bool SameFile(int fd, const std::string& path);
std::uint64_t LinkCount(int fd); // 0 when it cannot be told
// The file a name gives, as the system tells files apart, and how many
// names it has; looked at without opening it (an open would break a
// commit's lease). False, with errno, when it cannot be looked at.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t links = 0;
  bool SameFile(const FileIdentity& other) const { return device == other.device && index == other.index; }
};
bool IdentityAt(const std::string& path, FileIdentity* identity);

// Names.
fs::path RealTarget(const std::string& path); // the file a name (or a symbolic link) stands for; throws FileError
int CreateExclusive(const fs::path& path);    // a new file open for writing, where no file has the name
bool RenameOver(const fs::path& from, const fs::path& to);  // the file at `to` is replaced
bool RenameToNew(const fs::path& from, const fs::path& to); // only where no file has the name `to`
// Where the system can trade two names in one step (Linux), does so.
Exchange ExchangeNames(const fs::path& a, const fs::path& b);
int RemoveName(const fs::path& path);
// A hidden file of a running save: HoldFile marks the file at `path` as
// held until the returned handle is closed (-1 where it cannot, or the
// system has no such marks); HeldBySave tells whether one is.
int HoldFile(const fs::path& path);
bool HeldBySave(const fs::path& path);
// Pushes the folder's list of names to the disk. Throws std::system_error.
void FlushFolder(const fs::path& folder);

// See FileCalls::TakeWhatTheFileWas.
bool TakeWhatTheFileWas(int fd, const fs::path& old, const StatBuf& st);

// The words for an errno value, as this system's users know its failures.
std::string SystemReason(int error);

} // namespace orlen2::os
