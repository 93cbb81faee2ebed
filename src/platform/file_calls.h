// The calls through which file access meets the disk at the points where a
// disk can fail part-way or time can run out: each read, write, flush and
// close of an open file, the commit's rename, a new file given what the old
// one was, and the clock the save lock's wait is measured by. This layer
// makes them through the FileCalls in use: the system's own, or, while a
// UseFileCalls lives, another one that stands for a failing disk (the
// tests' way of showing what a save does when the disk fails).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sys/stat.h>

namespace orlen2 {

namespace os {
#ifdef _WIN32
// The C library's look, with the time as the system keeps it (100 ns).
struct StatBuf : _stat64 {
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0; // the change time of FILE_BASIC_INFO
};
#else
using StatBuf = struct stat;
#endif

// Where the system can trade two names in one step (Linux).
enum class Exchange { Done, Unsupported, Failed };
} // namespace os

// Each call returns what the system returns (-1 or false on failure) and
// leaves the reason in errno.
class FileCalls {
public:
  FileCalls() = default;
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;
  virtual ~FileCalls() = default;

  virtual long long ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length);
  virtual long long WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length);
  virtual long long Write(int fd, const std::uint8_t* data, std::size_t length); // at the file's position
  virtual int Sync(int fd);
  virtual int Close(int fd); // the handle is gone whatever it returns
  // The file at `to` is replaced by the one at `from`.
  virtual bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual os::Exchange ExchangeNames(const std::filesystem::path& a, const std::filesystem::path& b);
  // Gives the new file `fd` what the old file `old` (looked at as `st`)
  // was: its owner and group, permission bits, attributes and ACL. False
  // when one of them could not be given.
  virtual bool TakeWhatTheFileWas(int fd, const std::filesystem::path& old, const os::StatBuf& st);
  virtual std::chrono::steady_clock::time_point Now();
};

// The FileCalls in use.
FileCalls& Calls();

// Puts `calls` in use for as long as it lives, then the ones before again.
// One program makes its saves one at a time, so one set is in use at once.
class UseFileCalls {
public:
  explicit UseFileCalls(FileCalls& calls);
  UseFileCalls(const UseFileCalls&) = delete;
  UseFileCalls& operator=(const UseFileCalls&) = delete;
  ~UseFileCalls();

private:
  FileCalls* previous_;
};

} // namespace orlen2
