// An open file: opened for a read or a save, positioned reads and
// writes, its stamp and the save lock. How it takes a save is in
// binary_file_saves.cpp.
#include "platform/binary_file.h"

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/system_calls.h"
#include "platform/write_lease.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace orlen2 {

using namespace os;

namespace {

// How long a save waits for another one (or another program holding a lock
// on the file) before it gives up: long enough for any save, short enough
// that a file some program keeps locked never leaves the editor busy.
constexpr std::chrono::milliseconds kLockWait{10000};

// Tries `take` until it is taken or kLockWait is over (by the clock of the
// calls in use): Taken, Held (for too long) or Failed, errno telling why.
template <typename Take> LockTry WaitFor(Take take) {
  const auto deadline = Calls().Now() + kLockWait;
  for (;;) {
    const LockTry tried = take();
    if (tried != LockTry::Held || Calls().Now() >= deadline) return tried;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Where no file has the name `path`, a save of ours may be between taking
// the old file away and giving the name to the new one (see SaveTurn):
// waits for it to end. False, with errno ENOENT, where saves need no turns
// or none could be waited for; the look that found nothing stands then.
bool WaitedForSaves(const std::string& path) {
  try {
    void* handle = nullptr;
    if (OpenTurn(path, &handle) && handle != nullptr) {
      (void)WaitFor([&] { return TryTakeTurn(handle); });
      EndTurn(handle);
      return true;
    }
  } catch (const FileError&) {
  }
  errno = ENOENT;
  return false;
}

// Whether the file changed within the last few seconds, or its time lies
// ahead of this machine's clock (a network disk's may): only then may a
// program be writing it. Three seconds span a FAT card's two-second tick.
bool ChangedLately(const StatBuf& st) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return now - std::max(ModifiedNs(st), ChangedNs(st)) < std::int64_t{3'000'000'000};
}

} // namespace

SaveTurn::SaveTurn(SaveTurn&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
SaveTurn& SaveTurn::operator=(SaveTurn&& other) noexcept {
  if (this != &other) {
    if (handle_) EndTurn(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}
SaveTurn::~SaveTurn() {
  if (handle_) EndTurn(handle_);
}

bool SaveTurn::Covers(int fd) const { return TurnCovers(handle_, fd); }

SaveTurn WaitForTurn(const std::string& path) {
  void* handle = nullptr;
  if (!OpenTurn(path, &handle))
    throw FileError(path, "Could not wait for other saves of the file: " + SystemReason(errno));
  SaveTurn turn;
  turn.handle_ = handle;
  if (!handle) return turn;
  switch (WaitFor([&] { return TryTakeTurn(handle); })) {
  case LockTry::Taken: return turn;
  case LockTry::Held:
    throw FileError(path, "Another save of the file has gone on too long; nothing was saved. Try again");
  case LockTry::Failed: break;
  }
  throw FileError(path, "Could not wait for other saves of the file: " + SystemReason(errno));
}

const char* const kChangedMeanwhile =
    "Another program wrote the file while it was being saved; nothing was written. Open it again";
const char* const kRenamedMeanwhile =
    "Another program saved a new file under this name meanwhile, which the name now holds: this save is not in it. "
    "Open it again";

BinaryFile OpenBinaryFile(const std::string& path, FileAccess access) {
  // Look before opening: opening a device or FIFO can block or have effects
  // of its own, and such a name is refused anyway.
  StatBuf st{};
  if (StatPath(path, &st) != 0 && (errno != ENOENT || !WaitedForSaves(path) || StatPath(path, &st) != 0))
    throw FileError(path, SystemReason(errno));
  if (!IsRegular(st)) throw FileError(path, NotRegular(st));

  int fd = OpenFd(path, access);
  if (fd < 0 && errno == ENOENT && WaitedForSaves(path)) fd = OpenFd(path, access);
  // A commit's lease (see ReplaceFile) refuses an open that does not wait,
  // as this one, until the commit has given it up: a moment.
  if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN))
    (void)WaitFor([&] {
      fd = OpenFd(path, access);
      if (fd >= 0) return LockTry::Taken;
      return errno == EWOULDBLOCK || errno == EAGAIN ? LockTry::Held : LockTry::Failed;
    });
  if (fd < 0) throw FileError(path, SystemReason(errno));
  // The name may have been replaced between the look and the open.
  const bool looked = StatFd(fd, &st) == 0;
  if (!looked || !IsRegular(st)) {
    const int error = looked ? 0 : errno; // errno is stale when the look worked
    CloseFd(fd);
    throw FileError(path, error != 0 ? SystemReason(error) : NotRegular(st));
  }
  return BinaryFile(path, fd, StampOf(st));
}

BinaryFile OpenForSave(const std::string& path) {
  SaveTurn turn = WaitForTurn(path);
  for (int attempt = 0;; ++attempt) {
    if (attempt > 100) throw FileError(path, "Other programs keep replacing the file; nothing was saved");
    bool covered = false;
    {
      BinaryFile file = OpenBinaryFile(path, FileAccess::ReadWrite);
      covered = turn.Covers(file.handle_);
      if (covered) {
        file.LockForSave();
        if (file.StillNamed()) {
          file.turn_ = std::move(turn);
          return file;
        }
      }
    }               // closed before any wait
    if (!covered) { // another file has the name now: its own turn is waited for
      turn = SaveTurn();
      turn = WaitForTurn(path);
    }
  }
}

BinaryFile::BinaryFile(std::string path, int handle, FileStamp stamp)
    : path_(std::move(path)), handle_(handle), stamp_(stamp) {}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)), stamp_(other.stamp_),
      writes_(other.writes_), turn_(std::move(other.turn_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) Calls().Close(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    stamp_ = other.stamp_;
    writes_ = other.writes_;
    turn_ = std::move(other.turn_);
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (handle_ >= 0) Calls().Close(handle_);
}

void BinaryFile::Fail(const std::string& reason, Fate fate) const { throw FileError(path_, reason, fate); }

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
    errno = 0;
    const long long n = Calls().ReadAt(handle_, offset + done, bytes.data() + done, length - done);
    if (n < 0) Fail(errno != 0 ? SystemReason(errno) : SystemReason(EIO));
    if (n == 0) Fail("The file ended before offset " + std::to_string(offset + length));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

void BinaryFile::WriteAt(std::uint64_t offset, const Bytes& bytes) {
  // Another program may have shortened the file since it was opened: look
  // again, as a write past the end would lengthen it.
  StatBuf st{};
  if (handle_ >= 0) {
    if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
    stamp_ = StampOf(st);
  }
  CheckRange(offset, bytes.size());
  ++writes_;
  // One call: a partial write is a failure like any other, and the caller
  // puts the old bytes back.
  const long long n = Calls().WriteAt(handle_, offset, bytes.data(), bytes.size());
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
  if (Calls().Sync(handle_) != 0) Fail(SystemReason(errno));
}

void BinaryFile::LockForSave() {
  if (handle_ < 0) Fail("The file is not open");
  switch (WaitFor([&] { return TryLockFd(handle_); })) {
  case LockTry::Taken: break;
  case LockTry::Held: Fail("Another save or another program has held the file too long; nothing was saved. Try again");
  case LockTry::Failed: Fail("Could not lock the file for the save: " + SystemReason(errno));
  }
  Restamp(); // the save that held it may have written it
}

bool BinaryFile::BeingWritten() {
  if (handle_ < 0) return false;
  // A program that has just emptied the file may not have written it yet:
  // a file that changed lately is looked at again for a moment. One that
  // has not changed for a while is not being written, and is refused at once.
  for (const int wait : {0, 20, 100}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    StatBuf st{};
    if (StatFd(handle_, &st) != 0) return false;
    if (StampOf(st) != stamp_ || !StillNamed()) return true;
    if (!ChangedLately(st)) return false;
  }
  return false;
}

bool BinaryFile::Unguarded() const { return LeaseWithheld(handle_, path_); }

bool BinaryFile::StillNamed() const { return handle_ >= 0 && SameFile(handle_, path_); }

void BinaryFile::CheckUnchanged(std::uint64_t offset, const Bytes* expected) {
  if (handle_ < 0) Fail("The file is not open");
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
  if (Calls().Close(std::exchange(handle_, -1)) != 0) Fail(SystemReason(errno));
}

} // namespace orlen2
