// The system calls of file access on Windows, through the C library's
// descriptors where it has the call, else through the handle behind one.
#include "platform/system_calls.h"

#include "platform/failure.h"
#include "platform/windows_system.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace orlen2::os {

namespace {
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}
bool FileIndex(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info);
}
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
// The system's time, in 100 ns since 1601, as nanoseconds since 1970.
std::int64_t Nanoseconds(const FILETIME& time) {
  const std::uint64_t ticks = std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000) * 100;
}
// The time the file last changed (FILE_BASIC_INFO's ChangeTime), which no
// program sets back as it may the time it was written.
bool ChangeTimeOf(HANDLE handle, std::int64_t* changed) {
  FILE_BASIC_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info))
    return false;
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(info.ChangeTime.QuadPart);
  time.dwHighDateTime = static_cast<DWORD>(info.ChangeTime.QuadPart >> 32);
  *changed = Nanoseconds(time);
  return true;
}
// The errno value for the system's error `code`. A file another program
// holds open (an emulator with its slot) is EBUSY, and one with the
// read-only attribute EROFS, so that each has words of its own.
int ErrnoOf(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ENOENT;
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_UNABLE_TO_REMOVE_REPLACED: return EBUSY;
  case ERROR_FILE_READ_ONLY: return EROFS;
  case ERROR_ACCESS_DENIED: return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS: return EEXIST;
  default: return EIO;
  }
}
bool ReadOnlyAttribute(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
} // namespace

std::string SystemReason(int error) {
  switch (error) {
  case ENOENT: return "File not found";
  case EBUSY: return "The file is being used by another program (close the emulator, or load another slot)";
  case EROFS: return "The file is read-only (its Read-only attribute is set)";
  default: return std::generic_category().message(error);
  }
}

int StatPath(const std::string& path, StatBuf* st) {
  // The C library finds no folder named with a separator at its end
  // ("Saves\"), though the system opens it; a drive's root keeps its own.
  std::wstring wide = Wide(path);
  while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':')
    wide.pop_back();
  if (_wstat64(wide.c_str(), st) != 0) return -1;
  // The C library's time is whole seconds: a rewrite within the second
  // would not show. The system's has 100 ns.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  st->modifiedNs = Nanoseconds(data.ftLastWriteTime);
  // Asking for the attributes alone is not kept out by another program's
  // sharing.
  const HANDLE handle =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool changed = ChangeTimeOf(handle, &st->changedNs);
  const DWORD error = GetLastError();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!changed) {
    errno = ErrnoOf(error);
    return -1;
  }
  return 0;
}
int StatFd(int fd, StatBuf* st) {
  if (_fstat64(fd, st) != 0) return -1;
  FILETIME written{};
  if (!GetFileTime(HandleOf(fd), nullptr, nullptr, &written)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  st->modifiedNs = Nanoseconds(written);
  if (!ChangeTimeOf(HandleOf(fd), &st->changedNs)) {
    errno = ErrnoOf(GetLastError());
    return -1;
  }
  return 0;
}
bool IsRegular(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
const char* KindOf(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR ? "a folder" : "a device"; }
std::int64_t ModifiedNs(const StatBuf& st) { return st.modifiedNs; }
std::int64_t ChangedNs(const StatBuf& st) { return st.changedNs; }
// Opened to be shared for reading, writing and deleting, as a file is on
// other systems: a save renames its new file over the name while it still
// holds the old one, and with it the save lock.
int OpenFd(const std::string& path, FileAccess access) {
  const std::wstring wide = Wide(path);
  const bool write = access == FileAccess::ReadWrite;
  const HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0),
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    errno = code == ERROR_ACCESS_DENIED && write && ReadOnlyAttribute(wide) ? EROFS : ErrnoOf(code);
    return -1;
  }
  // A file with the read-only attribute is not written. The system refuses
  // to open it for writing, but not every implementation of it does (Wine
  // run by root does), so the open file is looked at as well.
  BY_HANDLE_FILE_INFORMATION info{};
  if (write && FileIndex(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(handle);
    errno = EROFS;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (write ? 0 : _O_RDONLY));
  if (fd < 0) CloseHandle(handle);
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
  const HANDLE handle = HandleOf(fd);
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return LockTry::Taken;
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return LockTry::Held;
  errno = EACCES;
  return LockTry::Failed;
}
// The turn is a mutex named after the file's full name in capitals (the
// system's names ignore case), hashed to fit: two names that share a hash
// only make their saves take turns. A save killed while it held the turn
// leaves it abandoned, and the next one takes it.
bool OpenTurn(const std::string& path, void** turn) {
  *turn = nullptr;
  std::wstring name = RealTarget(path).wstring();
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  std::uint64_t hash = 14695981039346656037u; // FNV-1a
  for (const wchar_t c : name) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211u;
  std::wstring object = L"Local\\orlen2-save-";
  for (int shift = 60; shift >= 0; shift -= 4) object += L"0123456789abcdef"[(hash >> shift) & 15];
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, object.c_str());
  if (mutex == nullptr) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  *turn = mutex;
  return true;
}
LockTry TryTakeTurn(void* turn) {
  switch (WaitForSingleObject(static_cast<HANDLE>(turn), 0)) {
  case WAIT_OBJECT_0:
  case WAIT_ABANDONED: return LockTry::Taken;
  case WAIT_TIMEOUT: return LockTry::Held;
  default: errno = ErrnoOf(GetLastError()); return LockTry::Failed;
  }
}
void EndTurn(void* turn) {
  (void)ReleaseMutex(static_cast<HANDLE>(turn)); // fails, harmlessly, where it was not taken
  CloseHandle(static_cast<HANDLE>(turn));
}
// A turn is the name's, whichever file the name gives.
bool TurnCovers(const void*, int) { return true; }
// Windows has no leases: a file another program has open cannot be
// replaced unless it shares deleting, and the replace then fails.
LeaseTry TakeLease(int) { return LeaseTry::Unavailable; }
bool LeaseBroken(int) { return false; }
void EndLease(int) {}
bool SameFile(int fd, const std::string& path) {
  errno = 0; // a file not found, or another one: another program's doing
  BY_HANDLE_FILE_INFORMATION open{}, named{};
  if (!FileIndex(HandleOf(fd), &open)) return false;
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = FileIndex(handle, &named);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}
std::uint64_t LinkCount(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (FileIndex(HandleOf(fd), &info)) return info.nNumberOfLinks;
  errno = EIO;
  return 0;
}
// The C library's look gives no file index and one link: the system's
// look at the file, opened for nothing but that.
bool IdentityAt(const std::string& path, FileIdentity* identity) {
  const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = FileIndex(handle, &info);
  if (!known) errno = ErrnoOf(GetLastError());
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!known) return false;
  *identity = {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
               info.nNumberOfLinks};
  return true;
}
fs::path RealTarget(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::u8path(path), ec);
  if (ec) throw FileError(path, ec.message());
  return target;
}
int CreateExclusive(const fs::path& path) {
  return _wopen(path.c_str(), _O_BINARY | _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// A file with the read-only attribute is not replaced: Windows refuses the
// move, but not every implementation of it does (Wine does not), so the
// check is made here. The new file is given the old one's hidden and
// system marks before the replace, as not every implementation of
// ReplaceFileW carries them over.
bool RenameOver(const fs::path& from, const fs::path& to) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    errno = EROFS;
    return false;
  }
  const DWORD marks = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (marks != 0) (void)SetFileAttributesW(from.c_str(), marks | FILE_ATTRIBUTE_ARCHIVE);
  // ReplaceFileW gives the new file what the old one was: attributes,
  // security descriptor, creation time, short name and alternate streams.
  // Should it fail to carry one over, nothing is replaced. It opens the old
  // file for deleting and the new one unshared: a program that looks into
  // either for a moment (a virus scanner, the search indexer) makes it fail
  // with a sharing violation, or unable to remove the old file, each time
  // with both files under their own names; it is tried again for a while.
  // Where it took the old file away but could not give the new one the
  // name, the new one is moved there, likewise.
  bool moving = false; // the old file is gone, the new one still has its own name
  for (int attempt = 1;; ++attempt) {
    if (moving ? MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)
               : ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr))
      break;
    const DWORD code = GetLastError();
    errno = ErrnoOf(code);
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
      moving = true;
    else if ((code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION &&
              code != ERROR_UNABLE_TO_REMOVE_REPLACED) ||
             attempt >= 40)
      return false;
    Sleep(25);
  }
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
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoOf(GetLastError());
  return false;
}
void FlushFolder(const fs::path&) {} // the renames above have flushed themselves
// ReplaceFileW keeps what the file was, or fails.
bool TakeWhatTheFileWas(int, const fs::path&, const StatBuf&) { return true; }
Exchange ExchangeNames(const fs::path&, const fs::path&) { return Exchange::Unsupported; }
int RemoveName(const fs::path& path) { return _wremove(path.c_str()); }

// A file being written cannot be removed here while open; one closed
// before its rename has no mark to tell it by.
int HoldFile(const fs::path&) { return -1; }
bool HeldBySave(const fs::path&) { return false; }

} // namespace orlen2::os
