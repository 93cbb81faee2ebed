// The whole-file replace: new contents go to a new file beside the old one,
// which is flushed and renamed over the old name in one step.
#include "platform/binary_file.h"

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/new_file.h"
#include "platform/system_calls.h"
#include "platform/write_lease.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace orlen2 {

using namespace os;

namespace {

// The same write: size and modification time. The trade of names itself
// gives both files a new change time.
bool SameWrite(const StatBuf& a, const StatBuf& b) { return a.st_size == b.st_size && ModifiedNs(a) == ModifiedNs(b); }

// The new file's stamp, as its name shows it: a rename gives it a new
// change time on most systems. Windows' C library gives no file an
// identity (no inode): there the write itself tells it.
FileStamp StampAtName(const fs::path& target, const StatBuf& written) {
  StatBuf now{};
  if (StatPath(target.u8string(), &now) != 0 || !SameWrite(now, written)) return StampOf(written);
  const bool identified = written.st_ino != 0;
  if (identified && (now.st_dev != written.st_dev || now.st_ino != written.st_ino)) return StampOf(written);
  return StampOf(now);
}

// Why a commit failed. Should the save's own new file be gone (another
// program cleared the folder of hidden files), it is named: the system's
// "File not found" would read as the state itself missing.
std::string CommitFailure(int error, const TempFile& temp) {
  StatBuf st{};
  if (error == ENOENT && StatPath(temp.path_.u8string(), &st) != 0)
    return "The save's new file \"" + temp.path_.filename().u8string() +
           "\" was taken away by another program before it could take the name";
  return SystemReason(error);
}

enum class Swap { Done, Unsupported, GivenBack };

// Another program's save parked at the hidden name, about to go: Free, and
// removed; Wanted, kept, where a program has it open or opens it within a
// moment (one that found it at the name while a trade of ours had put it
// there is writing its newest save into it, and it must have the name);
// Unknown, kept, where no lease tells (the caller removes it as before).
enum class Parked { Free, Wanted, Unknown };
Parked DropParked(TempFile& temp, const StatBuf& parked) {
  const int hold = temp.HoldOf(parked); // our one open of it, for its lease
  if (hold < 0) return Parked::Unknown;
  const LeaseTry tried = TakeLease(hold);
  if (tried == LeaseTry::Refused) return Parked::Wanted;
  if (tried != LeaseTry::Taken) return Parked::Unknown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!LeaseBroken(hold)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Removed under the lease: no open can slip in between.
      if (RemoveName(temp.path_) != 0) (void)RemoveName(temp.path_);
      temp.kept_ = true;
      EndLease(hold);
      return Parked::Free;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EndLease(hold);
  return Parked::Wanted;
}

// The commit as a compare-and-swap, where the system has one: the new file
// and the old one trade names in one step (Linux's RENAME_EXCHANGE), so
// what stood at the name comes back and is looked at once it can no longer
// change what the name holds. Should it not be the file that was read, as
// it was read (another program renamed its save over it, or wrote into it
// after the last look), the two trade back, and nothing was written.
// Unsupported, with nothing done, where the file system cannot trade
// names; the caller renames then, with only the last look before it.
// A program that opened the old file before the trade could still write
// into it after this look, into a file no longer named: where the commit
// holds a lease, one that opened it is seen, and it is given the file back
// under its name (GivenBack), its stamp in `old` as the trade back left it.
// `mine`, a lease on the new file: a program that opens it while it stands
// at the name waits, and is seen; the new file then keeps the name, as the
// program will write its own save into it.
Swap SwapIn(TempFile& temp, const fs::path& target, StatBuf& old, const StatBuf& written, const std::string& path,
            const WriteLease& lease, const WriteLease& mine) {
  const auto exchange = [&] { return Calls().ExchangeNames(temp.path_, target); };
  const Exchange first = exchange();
  if (first == Exchange::Unsupported) return Swap::Unsupported;
  if (first == Exchange::Failed) throw FileError(path, CommitFailure(errno, temp), Fate::FileUnchanged);
  const std::string hiddenName = temp.path_.u8string();
  StatBuf was{};
  const bool looked = StatPath(hiddenName, &was) == 0;
  const int lookError = errno;
  if (looked && was.st_dev == old.st_dev && was.st_ino == old.st_ino && SameWrite(was, old)) {
    if (!lease.Broken()) {
      // The old file goes, asked twice; what remains the next save removes.
      if (RemoveName(temp.path_) != 0) (void)RemoveName(temp.path_);
      temp.kept_ = true;
      return Swap::Done;
    }
    // The program that opened it waits for the lease, which is still held:
    // nothing can have changed the old file but the trade back itself.
    if (exchange() == Exchange::Done) {
      if (StatPath(target.u8string(), &old) != 0) throw FileError(path, kInUse);
      return Swap::GivenBack;
    }
    temp.Hold();
    throw FileError(path, "Another program opened the file while it was being saved, and the save could not be "
                          "taken back; the old file, which it may write into, is kept as \"" +
                              NameApart(temp, target, path) + "\"");
  }
  temp.Hold(); // what stood at the name is this save's to keep or remove
  if (!looked) {
    // Not seen, not kept: the two trade back.
    const std::string reason = SystemReason(lookError);
    if (exchange() == Exchange::Done)
      throw FileError(path, "The file that stood at the name could not be looked at (" + reason +
                                "), so the save was taken back; nothing was written");
    throw FileError(path, "The file that stood at the name could not be looked at (" + reason + "); it is kept as \"" +
                              NameApart(temp, target, path) + "\"");
  }
  // Another program saved meanwhile. The name gets that program's newest
  // save, as it would have without this save, and ours goes. Which save is
  // newest is told by the order in which they reached the name, never by
  // their modification times: two saves made within one tick of the clock
  // have the same. What is parked at the hidden name came to the name
  // before ours went there; anything else that stands at the name has come
  // since, and is newer, unless a trade of ours pulled a save that had just
  // come over the name into the hidden name (`parkedIsNewer`). The other
  // program may still be saving, so each trade is looked at again.
  const auto ours = [&](const StatBuf& st) {
    return st.st_dev == written.st_dev && st.st_ino == written.st_ino && SameWrite(st, written);
  };
  bool parkedIsNewer = false;
  bool namedIsWanted = false; // a program is writing into what stands at the name
  for (int round = 0; round < 16; ++round) {
    StatBuf named{};
    StatBuf hidden{};
    if (StatPath(target.u8string(), &named) != 0 || StatPath(hiddenName, &hidden) != 0) break;
    // A program opened the new file to write its save into it while it
    // stood at the name: it waits for the lease, and writes once it is
    // given up, so the new file must stand at the name then. What is
    // parked is older than that save.
    if (mine.Broken()) {
      if (ours(named)) {
        if (DropParked(temp, hidden) == Parked::Wanted) break; // two files wanted: both are kept
        throw FileError(path, kChangedMeanwhile);
      }
      if (!ours(hidden) || exchange() != Exchange::Done) break;
      continue; // looked at again: a save may have come over the name meanwhile
    }
    if (ours(hidden)) {
      // Ours goes. A program that found it at the name, on its way to
      // write its save into it, may come to the lease late: it is waited
      // for, and then given the new file back at the name.
      if (!mine.BrokenWithin(100)) throw FileError(path, kChangedMeanwhile);
      if (exchange() != Exchange::Done) break;
      continue;
    }
    if (!ours(named) && !parkedIsNewer) {
      // The parked save goes, a newer one having replaced it, unless a
      // program is writing into it: then it takes the name, and the other goes.
      const Parked parked = DropParked(temp, hidden);
      if (parked != Parked::Wanted) throw FileError(path, kChangedMeanwhile);
      if (namedIsWanted || exchange() != Exchange::Done) break; // two files wanted: both are kept
      namedIsWanted = true;
      continue;
    }
    // Ours, or an older save, stands at the name: the parked one takes it.
    if (exchange() != Exchange::Done) break;
    StatBuf pulled{};
    if (StatPath(hiddenName, &pulled) != 0) break;
    // What the trade pulled into the hidden name should be what was named a
    // moment ago; a save that came over the name meanwhile is newer than
    // the one just given the name.
    parkedIsNewer = pulled.st_dev != named.st_dev || pulled.st_ino != named.st_ino;
  }
  // Never lose another program's save: what stood at the name meanwhile
  // is kept under a name of its own. The message says which of the two the
  // name holds: a trade that failed may have left this save's there.
  StatBuf named{};
  const bool oursNamed = StatPath(target.u8string(), &named) == 0 && ours(named);
  const std::string kept = NameApart(temp, target, path);
  if (oursNamed)
    throw FileError(path, "Another program wrote the file while it was being saved. The file holds this save, and "
                          "what stood at its name meanwhile is kept as \"" +
                              kept + "\". Open both again");
  throw FileError(path, "Another program wrote the file while it was being saved; nothing was written, and what "
                        "stood at its name meanwhile is kept as \"" +
                            kept + "\". Open both again");
}
} // namespace

std::vector<std::string> RemoveSaveLeftovers(const std::string& path) {
  std::vector<std::string> kept;
  // Only while no save of the file is under way, through any of its names:
  // a running save's new file is not marked as held (HoldFile) the moment
  // it is made, and its owner is alive. Such a save removes them itself.
  void* turn = nullptr;
  try {
    if (!OpenTurn(path, &turn)) return kept;
    if (turn == nullptr || TryTakeTurn(turn) == LockTry::Taken) kept = RemoveLeftovers(RealTarget(path));
  } catch (const std::exception&) {
    // a name that cannot be followed has no leftovers to find
  }
  if (turn != nullptr) EndTurn(turn);
  return kept;
}

std::optional<FileStamp> ReplaceFile(const std::string& path, const Bytes& bytes, const FileStamp* expected,
                                     const std::function<void(const FileStamp&)>& lastLook, int openOld) {
  const fs::path target = RealTarget(path);
  StatBuf old{};
  if (StatPath(target.u8string(), &old) != 0) throw FileError(path, SystemReason(errno));
  if (!IsRegular(old)) throw FileError(path, NotRegular(old));

  const std::unique_ptr<TempFile> temp = CreateTemp(target, path, &old);
  if (!Calls().TakeWhatTheFileWas(temp->handle_, target, old)) return std::nullopt; // the new file goes again
  const StatBuf written = FillTemp(*temp, bytes, path);
  FileStamp stamp = expected ? *expected : StampOf(old);
  // A lease on the new file (SwapIn), through its hold: while it is filled
  // and closed, the hold is its only open.
  const WriteLease mine(expected ? temp->OwnHold() : -1, path);
  // A program given the file back may only have read it: once it has
  // closed it, the commit is tried again, and its write, if any, is seen.
  for (int round = 1;; ++round) {
    const WriteLease lease(expected ? openOld : -1, path); // before the last look: no write after it goes unseen
    if (expected) {                                        // the last look
      StatBuf now{};
      if (StatPath(target.u8string(), &now) != 0)
        throw FileError(path, errno == ENOENT ? kChangedMeanwhile : SystemReason(errno));
      if (StampOf(now) != stamp || now.st_ino != old.st_ino || now.st_dev != old.st_dev)
        throw FileError(path, kChangedMeanwhile);
    }
    if (lastLook) lastLook(stamp);
    if (!expected) break;
    const Swap swap = SwapIn(*temp, target, old, written, path, lease, mine);
    if (swap == Swap::Done) {
      // The old file now has the new file's hidden name: TempFile removes it.
      FlushFolderOf(target, path, "The new state is in place");
      return StampAtName(target, written);
    }
    if (swap == Swap::Unsupported) break;
    if (round == 3) throw FileError(path, kInUse);
    stamp = StampOf(old); // as the trade back left it
  }
  if (!Calls().RenameOver(temp->path_, target)) {
    const std::string reason = CommitFailure(errno, *temp);
    // A replace made in steps (Windows') may fail after the old file went:
    // the new one takes the free name, or is kept where it is seen, never
    // removed with the old state gone.
    StatBuf now{};
    if (StatPath(target.u8string(), &now) == 0 || errno != ENOENT) throw FileError(path, reason, Fate::FileUnchanged);
    if (!RenameToNew(temp->path_, target))
      throw FileError(path, "The old state was taken away, but the new one could not be given the name (" + reason +
                                "); it is kept as \"" + NameApart(*temp, target, path) + "\"");
  }
  temp->kept_ = true;
  FlushFolderOf(target, path, "The new state is in place");
  return StampAtName(target, written);
}

} // namespace orlen2
