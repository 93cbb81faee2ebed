// The whole-file replace: new contents go to a new file beside the old one,
// which is flushed and renamed over the old name in one step.
#include "platform/binary_file.h"

#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/new_file.h"
#include "platform/system_calls.h"

#include <exception>
#include <memory>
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

// The commit as a compare-and-swap, where the system has one: the new file
// and the old one trade names in one step (Linux's RENAME_EXCHANGE), so
// what stood at the name comes back and is looked at once it can no longer
// change what the name holds. Should it not be the file that was read, as
// it was read (another program renamed its save over it, or wrote into it
// after the last look), the two trade back, and nothing was written.
// False, with nothing done, where the file system cannot trade names; the
// caller renames then, with only the last look before it. What remains
// either way: a program that opened the old file before the trade and
// writes into it after this look writes into a file no longer named.
bool SwapIn(TempFile& temp, const fs::path& target, const StatBuf& old, const StatBuf& written,
            const std::string& path) {
  const auto exchange = [&] { return Calls().ExchangeNames(temp.path_, target); };
  const Exchange first = exchange();
  if (first == Exchange::Unsupported) return false;
  if (first == Exchange::Failed) throw FileError(path, CommitFailure(errno, temp) + kFileUnchanged);
  temp.Hold(); // what stood at the name is this save's to keep or remove
  const std::string hiddenName = temp.path_.u8string();
  StatBuf was{};
  if (StatPath(hiddenName, &was) != 0) {
    // Not seen, not kept: the two trade back.
    const std::string reason = SystemReason(errno);
    if (exchange() == Exchange::Done)
      throw FileError(path, "The file that stood at the name could not be looked at (" + reason +
                                "), so the save was taken back; nothing was written");
    throw FileError(path, "The file that stood at the name could not be looked at (" + reason + "); it is kept as \"" +
                              NameApart(temp, target, path) + "\"");
  }
  if (was.st_dev == old.st_dev && was.st_ino == old.st_ino && SameWrite(was, old)) {
    // The old file goes, asked twice; what remains the next save removes.
    if (RemoveName(temp.path_) != 0) (void)RemoveName(temp.path_);
    temp.kept_ = true;
    return true;
  }
  // Another program saved meanwhile. Of the two files now named, the name
  // gets the newest that is not ours, as it would have without this save;
  // the other program may still be saving, so each trade is looked at again.
  for (int round = 0; round < 16; ++round) {
    StatBuf named{};
    StatBuf hidden{};
    if (StatPath(target.u8string(), &named) != 0 || StatPath(hiddenName, &hidden) != 0) break;
    const auto ours = [&](const StatBuf& st) {
      return st.st_dev == written.st_dev && st.st_ino == written.st_ino && SameWrite(st, written);
    };
    if (ours(hidden)) throw FileError(path, kChangedMeanwhile); // ours goes
    if (!ours(named) && ModifiedNs(named) >= ModifiedNs(hidden))
      throw FileError(path, kChangedMeanwhile); // the other's older save goes, as its newer one would have it
    if (exchange() != Exchange::Done) break;
  }
  // Never lose another program's save: what stood at the name meanwhile
  // is kept under a name of its own.
  throw FileError(path, "Another program wrote the file while it was being saved; nothing was written, and what "
                        "stood at its name meanwhile is kept as \"" +
                            NameApart(temp, target, path) + "\". Open both again");
}
} // namespace

void RemoveSaveLeftovers(const std::string& path) {
  try {
    RemoveLeftovers(RealTarget(path));
  } catch (const std::exception&) {
    // a name that cannot be followed has no leftovers to find
  }
}

std::optional<FileStamp> ReplaceFile(const std::string& path, const Bytes& bytes, const FileStamp* expected,
                                     const std::function<void()>& lastLook) {
  const fs::path target = RealTarget(path);
  StatBuf old{};
  if (StatPath(target.u8string(), &old) != 0) throw FileError(path, SystemReason(errno));
  if (!IsRegular(old)) throw FileError(path, std::string("Not a regular file: it is ") + KindOf(old));
  RemoveLeftovers(target);

  const std::unique_ptr<TempFile> temp = CreateTemp(target, path);
  if (!Calls().TakeWhatTheFileWas(temp->handle_, target, old)) return std::nullopt; // the new file goes again
  const StatBuf written = FillTemp(*temp, bytes, path);
  if (expected) { // the last look
    StatBuf now{};
    if (StatPath(target.u8string(), &now) != 0)
      throw FileError(path, errno == ENOENT ? kChangedMeanwhile : SystemReason(errno));
    if (StampOf(now) != *expected || now.st_ino != old.st_ino || now.st_dev != old.st_dev)
      throw FileError(path, kChangedMeanwhile);
  }
  if (lastLook) lastLook();
  if (expected && SwapIn(*temp, target, old, written, path)) {
    // The old file now has the new file's hidden name: TempFile removes it.
    FlushFolderOf(target, path, "The new state is in place");
    return StampAtName(target, written);
  }
  if (!Calls().RenameOver(temp->path_, target)) {
    const std::string reason = CommitFailure(errno, *temp);
    // A replace made in steps (Windows') may fail after the old file went:
    // the new one takes the free name, or is kept where it is seen, never
    // removed with the old state gone.
    StatBuf now{};
    if (StatPath(target.u8string(), &now) == 0 || errno != ENOENT) throw FileError(path, reason + kFileUnchanged);
    if (!RenameToNew(temp->path_, target))
      throw FileError(path, "The old state was taken away, but the new one could not be given the name (" + reason +
                                "); it is kept as \"" + NameApart(*temp, target, path) + "\"");
  }
  temp->kept_ = true;
  FlushFolderOf(target, path, "The new state is in place");
  return StampAtName(target, written);
}

FileStamp BinaryFile::ReplaceWhole(const Bytes& bytes, const Bytes* readAs) {
  if (!StillNamed()) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile);
  // A new file would leave the old state under the file's other names.
  errno = 0;
  const std::uint64_t links = LinkCount(handle_);                             // 0: not known, or no name left
  if (links == 0) Fail(errno != 0 ? SystemReason(errno) : kChangedMeanwhile); // renamed over meanwhile
  if (links > 1) return RewriteBehindCopy(bytes, readAs);
  const FileStamp expected = stamp_;
  const auto sameBytes = [this, readAs] {
    if (readAs) CheckUnchanged(0, readAs);
  };
  const std::optional<FileStamp> stamp = ReplaceFile(path_, bytes, &expected, sameBytes);
  if (!stamp) return RewriteBehindCopy(bytes, readAs); // a new file could not be all the old one was
  // The old file, whose name the new one has taken: its close changes nothing.
  if (handle_ >= 0) Calls().Close(std::exchange(handle_, -1));
  return *stamp;
}

} // namespace orlen2
