// The system's own calls, and which set is in use.
#include "platform/file_calls.h"

#include "platform/system_calls.h"

#include <utility>

namespace orlen2 {

namespace {
// The system's own calls are the default. inUse points at whichever set Calls() hands out, so
// every call site goes through this one pointer.
FileCalls theSystems;
FileCalls* inUse = &theSystems;
} // namespace

long long FileCalls::ReadAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t length) {
  return os::ReadAtFd(fd, offset, data, length);
}
long long FileCalls::WriteAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t length) {
  return os::WriteAtFd(fd, offset, data, length);
}
long long FileCalls::Write(int fd, const std::uint8_t* data, std::size_t length) {
  return os::WriteFd(fd, data, length);
}
int FileCalls::Sync(int fd) { return os::SyncFd(fd); }
int FileCalls::Close(int fd) { return os::CloseFd(fd); }
bool FileCalls::RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return os::RenameOver(from, to);
}
os::Exchange FileCalls::ExchangeNames(const std::filesystem::path& a, const std::filesystem::path& b) {
  return os::ExchangeNames(a, b);
}
bool FileCalls::TakeWhatTheFileWas(int fd, const std::filesystem::path& old, const os::StatBuf& st) {
  return os::TakeWhatTheFileWas(fd, old, st);
}
std::chrono::steady_clock::time_point FileCalls::Now() { return std::chrono::steady_clock::now(); }

FileCalls& Calls() { return *inUse; }

// std::exchange installs `calls` and keeps the set it displaced. Nested UseFileCalls therefore
// restore in reverse order: with A and then B in use, B's destructor puts A back, and A's then
// puts the system's back.
UseFileCalls::UseFileCalls(FileCalls& calls) : previous_(std::exchange(inUse, &calls)) {}
UseFileCalls::~UseFileCalls() { inUse = previous_; }

} // namespace orlen2
