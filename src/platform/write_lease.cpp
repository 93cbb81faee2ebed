// The write lease over a save's last look, its writes and their flush.
#include "platform/write_lease.h"

#include "platform/failure.h"
#include "platform/system_calls.h"

#include <chrono>
#include <thread>

namespace orlen2 {

using namespace os;

// Thrown by WriteLease once the lease is still refused after half a second of retries.
const char* const kInUse = "Another program has the file open and may write into it; nothing was written. Try "
                           "again once it has closed the file";

const char* const kUnguarded =
    "The file is on a network or shared drive, or belongs to another user, where this program cannot keep an "
    "emulator from saving into it at the same moment; nothing was written";

UnguardedFile::UnguardedFile(std::string file) : FileError(std::move(file), kUnguarded) {}

// Asks for a lease only to learn whether one is withheld: a granted lease is ended at once,
// Refused (the file is open elsewhere) and Unavailable both answer false, and a failed ask throws
// with the file unchanged.
bool LeaseWithheld(int fd, const std::string& path) {
  switch (TakeLease(fd)) {
  case LeaseTry::Taken: EndLease(fd); return false;
  case LeaseTry::Withheld: return true;
  case LeaseTry::Failed: throw FileError(path, SystemReason(errno), Fate::FileUnchanged);
  case LeaseTry::Refused:
  case LeaseTry::Unavailable: break;
  }
  return false;
}

// Retries every 2 ms only while the answer is Refused; any other answer returns at once, with fd_
// left at -1 unless Taken. A negative fd asks nothing.
WriteLease::WriteLease(int fd, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (fd >= 0) {
    const LeaseTry tried = TakeLease(fd);
    if (tried == LeaseTry::Taken) fd_ = fd;
    if (tried != LeaseTry::Refused) return;
    if (std::chrono::steady_clock::now() >= deadline) throw FileError(path, kInUse);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

WriteLease::~WriteLease() {
  if (fd_ >= 0) EndLease(fd_);
}

bool WriteLease::Broken() const { return BrokenWithin(2); }

bool WriteLease::BrokenWithin(int ms) const {
  // Without a held lease there is nothing to break.
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Looks before testing the deadline, so even ms = 0 checks the lease once.
  for (;;) {
    if (LeaseBroken(fd_)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

} // namespace orlen2
