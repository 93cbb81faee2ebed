// A disk that fails where a test says, in place of the system's own for as
// long as it lives: what a save does when a write, a flush, a close or the
// commit's rename fails, when it is killed part-way, when a read returns
// less than asked, or when another program steps in while it reads. Every
// other call reaches the real disk. Plain C++, for the fuzzers too.
#pragma once

#include "platform/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

namespace testing {

class FailingDisk : public orlen2::FileCalls {
public:
  // What each failing call reports: a full disk for a write, a disk error
  // for a flush, a network file system timing out for a close (where its
  // writes are made), and a rename refused.
  static constexpr int kWriteError = ENOSPC;
  static constexpr int kSyncError = EIO;
  static constexpr int kCloseError = ETIMEDOUT;
  static constexpr int kRenameError = EXDEV;
  // The words a message gives for one of them.
  static std::string Words(int error) { return std::generic_category().message(error); }

  // Writes are counted from 1, over every file, from the disk's making.
  int failWrite = 0;         // the n-th write fails; 0: none
  int failWrites = 1;        // how many writes fail, from the failWrite-th on
  std::size_t tornBytes = 0; // a failing write stores this many of its bytes first
  // The n-th write stores half its bytes and the program is killed: no
  // later call reaches the disk.
  int killAtWrite = 0;
  bool failSync = false;   // every flush fails
  bool failClose = false;  // every close fails, after closing
  bool failRename = false; // the commit's rename (or exchange of names) fails
  // The commit's rename takes the old file away, then fails to give the new
  // one the name: a replace made in steps whose last step fails (Windows'
  // ReplaceFileW, ERROR_UNABLE_TO_MOVE_REPLACEMENT).
  bool renameLosesOld = false;
  bool keepNothing = false;   // a new file can be given nothing of the old one's
  std::size_t shortReads = 0; // a read returns at most this many bytes, as network file systems may; 0: all asked
  int clockSpeed = 1;         // the clock a save's wait for the lock is measured by runs this many times as fast
  // Another program's doing, right after each read (where and how much).
  std::function<void(std::uint64_t offset, std::size_t length)> afterRead;
  // Another program's doing, right after the n-th write (counted as above).
  std::function<void(int write)> afterWrite;
  // Another program's doing, right before the commit's first rename or
  // exchange of names, given the save's hidden new file.
  std::function<void(const std::filesystem::path& hidden)> beforeCommit;

  long long ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length) override {
    if (killed_) return Dead();
    const long long n = FileCalls::ReadAt(fd, offset, data, shortReads > 0 ? std::min(shortReads, length) : length);
    if (afterRead) afterRead(offset, length);
    return n;
  }
  long long WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length) override {
    return Written(length, [&](std::size_t part) { return FileCalls::WriteAt(fd, offset, data, part); });
  }
  long long Write(int fd, const std::uint8_t* data, std::size_t length) override {
    return Written(length, [&](std::size_t part) { return FileCalls::Write(fd, data, part); });
  }
  int Sync(int fd) override {
    if (killed_) return Dead();
    if (failSync) return Fail(kSyncError);
    return FileCalls::Sync(fd);
  }
  int Close(int fd) override {
    const int result = FileCalls::Close(fd); // a killed program's files are closed by the system
    if (killed_) return 0;
    return failClose ? Fail(kCloseError) : result;
  }
  bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) override {
    BeforeCommit(from);
    if (killed_ || failRename) {
      errno = kRenameError;
      return false;
    }
    if (renameLosesOld) {
      // Moved away first, as the replace does: Windows keeps the name of a
      // file deleted while the save still holds it open until its close.
      std::error_code ignored;
      std::filesystem::path away = to;
      away += ".replaced";
      std::filesystem::rename(to, away, ignored);
      std::filesystem::remove(away, ignored);
      errno = kRenameError;
      return false;
    }
    return FileCalls::RenameOver(from, to);
  }
  orlen2::os::Exchange ExchangeNames(const std::filesystem::path& a, const std::filesystem::path& b) override {
    BeforeCommit(a);
    if (killed_ || failRename) {
      errno = kRenameError;
      return orlen2::os::Exchange::Failed;
    }
    return FileCalls::ExchangeNames(a, b);
  }
  bool TakeWhatTheFileWas(int fd, const std::filesystem::path& old, const orlen2::os::StatBuf& st) override {
    return !keepNothing && !killed_ && FileCalls::TakeWhatTheFileWas(fd, old, st);
  }
  std::chrono::steady_clock::time_point Now() override { return start_ + (FileCalls::Now() - start_) * clockSpeed; }

  int WritesTried() const { return writes_; }

private:
  void BeforeCommit(const std::filesystem::path& hidden) {
    if (!beforeCommit || killed_) return;
    const auto once = std::exchange(beforeCommit, nullptr);
    once(hidden);
  }
  template <typename Call> long long Written(std::size_t length, Call write) {
    if (killed_) return Dead();
    ++writes_;
    if (writes_ == killAtWrite) {
      (void)write(length / 2);
      killed_ = true;
      return Dead();
    }
    if (failWrite > 0 && writes_ >= failWrite && writes_ < failWrite + failWrites) {
      if (tornBytes > 0) (void)write(std::min(tornBytes, length));
      return Fail(kWriteError);
    }
    const long long n = write(length);
    if (afterWrite) afterWrite(writes_);
    return n;
  }
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static int Dead() { return Fail(EIO); }

  int writes_ = 0;
  bool killed_ = false;
  const std::chrono::steady_clock::time_point start_ = FileCalls::Now();
  orlen2::UseFileCalls use_{*this}; // last: gone first, before the disk it puts in use
};

// Another program writes the file: its time moves on by no more than the
// finest step a file system keeps (100 ns on Windows), as a rewrite within
// the same second would.
inline void TouchFile(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path name = std::filesystem::u8path(path);
  std::filesystem::last_write_time(name, std::filesystem::last_write_time(name, ignored) + std::chrono::microseconds(1),
                                   ignored);
}

} // namespace testing
