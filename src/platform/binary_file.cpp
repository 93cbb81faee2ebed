// An open file: positioned reads and writes, its stamp, the save lock,
// and the two ways a save commits new contents of another length.
#include "platform/binary_file.h"

#include "platform/copy_markers.h"
#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/interrupted_save.h"
#include "platform/new_file.h"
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
const char* const kFileUnchanged = "; the file is unchanged";
const char* const kFilePutBack = "; the file was put back as it was";

BinaryFile OpenBinaryFile(const std::string& path, FileAccess access) {
  // Look before opening: opening a device or FIFO can block or have effects
  // of its own, and such a name is refused anyway.
  StatBuf st{};
  if (StatPath(path, &st) != 0 && (errno != ENOENT || !WaitedForSaves(path) || StatPath(path, &st) != 0))
    throw FileError(path, SystemReason(errno));
  if (!IsRegular(st)) throw FileError(path, std::string("Not a regular file: it is ") + KindOf(st));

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
    throw FileError(path, error != 0 ? SystemReason(error) : std::string("Not a regular file: it is ") + KindOf(st));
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

void BinaryFile::Fail(const std::string& reason) const { throw FileError(path_, reason); }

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

void BinaryFile::ChangeInPlace(std::uint64_t offset, const Bytes& old, const Bytes& changed, bool leased) {
  if (old.size() != changed.size()) Fail("The bytes to change and their old ones differ in length");
  const WriteLease lease(leased ? handle_ : -1, path_);
  CheckUnchanged(offset, &old); // the last look: under the lease, no other program can write the file from here on
  // The runs to write, [from, to) within `changed`.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t at = 0; at < changed.size(); ++at) {
    if (!lease.Held()) {
      if (changed[at] == old[at]) continue;
      std::size_t to = at + 1;
      while (to < changed.size() && changed[to] != old[to]) ++to;
      runs.emplace_back(at, to);
      at = to;
    } else {
      runs.emplace_back(0, changed.size());
      break;
    }
  }
  bool reached = false;    // a write went through: the file holds some of what was written
  bool otherWrote = false; // another program wrote the file between two of our writes
  FileStamp ours = stamp_; // the file as the last look, or our last write, left it
  const auto write = [&](const Bytes& bytes) {
    for (const auto& [from, to] : runs) {
      // With no lease, each run is written only while the file is as we
      // left it: another program's write since is never written over.
      if (!lease.Held() && Restamp() != ours) {
        otherWrote = true;
        Fail(kChangedMeanwhile);
      }
      WriteAt(offset + from, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(to)));
      reached = true;
      if (!lease.Held()) ours = Restamp();
    }
    Flush();
  };
  const int tried = writes_;
  const FileStamp looked = stamp_;
  try {
    write(changed);
  } catch (const FileError& error) {
    // Refused before anything reached the system: nothing to put back. A
    // file shorter than it was read has been written by another program.
    if (writes_ == tried) {
      if (otherWrote || stamp_ != looked || BeingWritten()) Fail(kChangedMeanwhile);
      Fail(error.Reason() + kFileUnchanged);
    }
    // Another program wrote the file after some of our values: its write
    // stands, and ours are not put back over it.
    if (otherWrote)
      Fail("Another program wrote the file while it was being saved, after some of the new values were written: "
           "the file may hold some of them. Open it again");
    // Still under the lease, through this same file: an open of our own
    // would wait for the lease like any other.
    std::string putBack;
    reached = false;
    try {
      // The failed write may have changed the file's time itself.
      if (!lease.Held()) ours = Restamp();
      write(old);
    } catch (const FileError& again) {
      putBack = again.Reason();
    }
    // The failed write may have stored nothing: a file that holds its old
    // bytes is not said to be damaged.
    if (!putBack.empty()) try {
        if (ReadAt(offset, old.size()) == old) putBack.clear();
      } catch (const FileError&) {
      }
    if (putBack.empty()) Fail(error.Reason() + (reached ? kFilePutBack : kFileUnchanged));
    Fail(error.Reason() + "; putting the old bytes back failed too (" + putBack +
         "), so the file may hold part of the new values");
  }
}

void BinaryFile::CloseFile() {
  if (handle_ < 0) return;
  // The handle is gone after close() whatever it returns; never close it twice.
  if (Calls().Close(std::exchange(handle_, -1)) != 0) Fail(SystemReason(errno));
}

void BinaryFile::WriteWhole(const Bytes& bytes) {
  if (handle_ < 0) Fail("The file is not open");
  ++writes_;
  for (std::size_t done = 0; done < bytes.size();) {
    const long long n = Calls().WriteAt(handle_, done, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail(SystemReason(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  // Only a longer file is cut short: the FUSE driver of a FAT card refuses
  // a resize to the size the file already has.
  StatBuf st{};
  if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size() && ResizeFd(handle_, bytes.size()) != 0)
    Fail(SystemReason(errno));
  Flush();
}

void BinaryFile::KeepOrRemoveLeftovers() {
  const std::vector<std::string> kept = RemoveLeftovers(RealTarget(path_));
  keptApart_.insert(keptApart_.end(), kept.begin(), kept.end());
}

FileStamp BinaryFile::ReplaceWhole(const Bytes& bytes, const Bytes* readAs) {
  if (!StillNamed()) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile);
  // A new file would leave the old state under the file's other names.
  errno = 0;
  const std::uint64_t links = LinkCount(handle_);                             // 0: not known, or no name left
  if (links == 0) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile); // renamed over meanwhile
  if (links > 1) return RewriteBehindCopy(bytes, readAs);
  const FileStamp expected = stamp_;
  // The commit may give the file back to a program that opened it
  // meanwhile; the trade back gives it a new change time.
  const auto sameBytes = [this, readAs](const FileStamp& now) {
    stamp_ = now;
    if (readAs) CheckUnchanged(0, readAs);
  };
  KeepOrRemoveLeftovers();
  const std::optional<FileStamp> stamp = ReplaceFile(path_, bytes, &expected, sameBytes, handle_);
  if (!stamp) return RewriteBehindCopy(bytes, readAs); // a new file could not be all the old one was
  // The old file, whose name the new one has taken: its close changes nothing.
  if (handle_ >= 0) Calls().Close(std::exchange(handle_, -1));
  return *stamp;
}

FileStamp BinaryFile::RewriteBehindCopy(const Bytes& bytes, const Bytes* readAs) {
  if (handle_ < 0) Fail("The file is not open");
  const fs::path target = RealTarget(path_);
  const fs::path copy = fs::u8path(CopyNameOf(path_));
  RefuseAfterInterruptedSave(path_);
  KeepOrRemoveLeftovers();

  // The old contents, whole and flushed under the copy's name, before the
  // file itself is touched.
  Bytes old;
  try {
    old = ReadAt(0, static_cast<std::size_t>(stamp_.size));
  } catch (const FileError&) {
    if (BeingWritten()) Fail(kChangedMeanwhile); // emptied by a program saving to it, not damaged
    throw;
  }
  StatBuf st{};
  if (StatFd(handle_, &st) != 0) Fail(SystemReason(errno));
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  MarkCopy(device, index, copy); // before the copy is there: a name elsewhere then finds it
  {
    const std::unique_ptr<TempFile> temp = CreateTemp(target, path_);
    (void)FillTemp(*temp, CopyContents(old, bytes, device, index), path_);
    if (!RenameToNew(temp->path_, copy)) {
      const int error = errno;
      UnmarkCopy(device, index);
      errno = error;
      Fail(errno == EEXIST ? "Could not keep a copy of the old state beside it: \"" + copy.u8string() +
                                 "\" is the copy of another file's interrupted save. Nothing was saved"
                           : "Could not keep a copy of the old state beside it: " + SystemReason(errno));
    }
    temp->kept_ = true;
  }
  const auto dropCopy = [&] {
    std::error_code ignored;
    if (fs::remove(copy, ignored)) UnmarkCopy(device, index);
  };
  // Held from the last look until the new state is flushed and looked at:
  // a program that opens the file meanwhile (an emulator saving to it)
  // waits, so neither its save nor ours is cut short or mixed with the other.
  std::optional<WriteLease> lease;
  try {
    // The copy must be on the disk before the file is touched.
    FlushFolderOf(copy, path_, "Nothing was saved: a copy of the old state was made");
    lease.emplace(handle_, path_);
    CheckUnchanged(0, readAs ? readAs : &old); // the last look, at the bytes too
  } catch (const FileError&) {
    dropCopy();
    throw;
  }

  try {
    WriteWhole(bytes);
  } catch (const FileError& error) {
    try {
      WriteWhole(old);
    } catch (const FileError& again) {
      Fail(error.Reason() + "; putting the old state back failed too (" + again.Reason() +
           "). The old state is kept whole in \"" + copy.u8string() + "\"");
    }
    dropCopy();
    Fail(error.Reason() + kFilePutBack);
  }
  FileStamp stamp;
  bool whole = false;
  try {
    stamp = Restamp();
    // Another program may have written the file meanwhile, in place or
    // through another of its names: the copy goes only once the file holds
    // exactly what this save wrote.
    whole = stamp.size == bytes.size() && ReadAt(0, bytes.size()) == bytes;
  } catch (const FileError& error) {
    Fail("The new state is saved, but the last look at the file failed (" + error.Reason() +
         "); its copy of the old state is left beside it, and the next Open deletes it");
  }
  // A program that renamed its save over the name meanwhile has taken the
  // name from the file this save rewrote. (A look that failed tells nothing.)
  errno = 0;
  const bool renamed = !StillNamed() && errno == 0;
  lease.reset(); // a program that waited to open the file goes on
  if (!whole)
    Fail("Another program wrote the file while it was being saved, so it holds neither this save nor that "
         "program's whole. The old state is kept whole in \"" +
         copy.u8string() + "\": open the file again to keep that as a file of its own");
  std::error_code ec;
  fs::remove(copy, ec);
  if (ec)
    Fail("The new state is saved, but the copy of the old one, \"" + copy.u8string() +
         "\", could not be deleted: " + ec.message());
  UnmarkCopy(device, index);
  FlushFolderOf(copy, path_, "The new state is saved");
  try {
    CloseFile();
  } catch (const FileError& error) {
    Fail("The new state is saved, but closing the file failed: " + error.Reason());
  }
  if (renamed) Fail(kRenamedMeanwhile);
  return stamp;
}

} // namespace orlen2
