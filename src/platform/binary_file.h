// Access to an existing regular file, and the two ways a save commits.
//
// Offsets are 0-based. A read or write is one positioned system call, so
// its cost does not depend on the size of the file. WriteAt never creates,
// lengthens or shortens a file: a missing name, a range past the end and
// anything that is not a regular file are failures (FileError). A file gets
// new contents of another length whole: ReplaceFile swaps in a new file in
// one step, or, for a file a new one could not stand for, RewriteBehindCopy
// rewrites it behind a copy of its old contents (interrupted_save.h).
#pragma once

#include "platform/failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlen2 {

using Bytes = std::vector<std::uint8_t>;

// No save state is larger than this, as a file or decoded (real ones are
// well under 1 MiB): a larger file is refused before it is read whole, and
// a decoding stops here.
inline constexpr std::uint64_t kLargestState = 64u << 20;

enum class FileAccess { ReadOnly, ReadWrite };

// What a file looked like when it was read: enough to tell later whether
// another program has written it since.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0; // modification time, in nanoseconds
  // The time the file (or what is known of it) last changed, in
  // nanoseconds: no program can set it back, as one that copies a file's
  // time with it (cp -p, a sync tool) does the modification time.
  std::int64_t changed = 0;
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified && changed == other.changed;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// Set against the copy an interrupted rewrite left (interrupted_save.h).
enum class CopyVerdict;

// A save's turn at a file. On Windows a replace takes the old file away
// before the new one has the name (ReplaceFileW moves it aside first), so
// a save or a read that came to the name meanwhile would find no file
// there: saves of one name take turns before they look at it, and a read
// that finds no file looks again once the save under way has ended. On
// Linux saves of one file take turns before they open it, so that no save
// of ours keeps it open while another commits: the commit's lease (see
// ReplaceFile) is granted only while no other program has the file open.
// Elsewhere a turn holds nothing, and saves take turns by the save lock.
// Held by the thread that took it, until it is gone.
class SaveTurn {
public:
  SaveTurn() = default;
  SaveTurn(SaveTurn&& other) noexcept;
  SaveTurn& operator=(SaveTurn&& other) noexcept;
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;
  ~SaveTurn();

  // Whether this is the turn of the file `fd` has open: the turn of a file
  // that another save has since replaced is not the new file's.
  bool Covers(int fd) const;

private:
  friend SaveTurn WaitForTurn(const std::string& path);
  void* handle_ = nullptr; // the system's, where it has one
};

// Waits until no other save of this program has its turn at `path`, then
// holds the turn. Throws FileError when the wait lasts 10 seconds.
SaveTurn WaitForTurn(const std::string& path);

class BinaryFile {
public:
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  ~BinaryFile(); // closes a file still open, quietly

  // Reads `length` bytes at `offset` in one positioned read.
  Bytes ReadAt(std::uint64_t offset, std::size_t length);
  // Writes `bytes` at `offset` in one positioned write. The file's size is
  // looked at again first: a write never reaches past the current end.
  void WriteAt(std::uint64_t offset, const Bytes& bytes);
  // Pushes what was written to stable storage.
  void Flush();
  // Looks at the file's size and time again, as they are now.
  FileStamp Restamp();
  // Closes the file and reports a failure of the close itself.
  void CloseFile();

  // Waits until no other save of this program holds the file, then holds it
  // until the file is closed, so that two saves of one file take turns
  // rather than one losing the other's change. Advisory: a program that does
  // not ask (an emulator) is not kept out; the last look below is for that.
  // A lock held for 10 seconds ends the wait with a failure. The size and
  // time are looked at again once it holds the file.
  void LockForSave();
  // Whether no lease can keep other programs out of this file while it is
  // written (LeaseWithheld): a network or FUSE drive, another user's file.
  bool Unguarded() const;
  // Whether the path still names this open file, and not another one that
  // a save (ours or another program's) has renamed over it.
  bool StillNamed() const;
  // Whether another program is writing the file: its size or time has
  // moved since it was opened (or last looked at), now or within a moment,
  // or another file has taken its name. For telling a file read while it
  // was being written from a damaged one.
  bool BeingWritten();
  // The last look before a commit: refuses, writing nothing, when the file
  // no longer has the size and time it was read with, or another file has
  // taken its name, or (with `expected`) the bytes at `offset` are no
  // longer those: another program wrote it meanwhile.
  void CheckUnchanged(std::uint64_t offset = 0, const Bytes* expected = nullptr);
  // Changes the bytes at `offset` from `old` to `changed` (of one length)
  // in place, under a write lease held from the last look until they are
  // flushed (WriteLease). The last look wants the file as it was read, and
  // `old` at `offset`. Under the lease no other program can have written
  // the bytes between the changed ones since, so the run goes in one write,
  // which a kill leaves whole or undone; without one (a network or FUSE
  // file system, another user's file) only the changed bytes are written,
  // run by run, so that a program's save meanwhile keeps every byte this
  // one does not change. Should a write or the flush fail, the old bytes go
  // back, and the failure says what became of the file. `lease` false: no
  // lease is asked for, and only the changed bytes are written (a put-back
  // after a failed close, whose handle may still hold the file open).
  void ChangeInPlace(std::uint64_t offset, const Bytes& old, const Bytes& changed, bool lease = true);
  // Gives the file the contents `bytes`, then closes it. Returns the new
  // file's stamp. A new file replaces it (ReplaceFile), the old one still
  // held, and with it the save lock, through the rename; the last look is
  // taken right before the rename. A file a new one would not be all of - one with other hard
  // links, or whose owner, group, extended attributes or ACL a new file
  // cannot be given - is rewritten in place behind a copy instead
  // (RewriteBehindCopy).
  // With `readAs`, the last look also wants the file to hold exactly those
  // bytes still: a time stamp may be too coarse to tell a rewrite made
  // within its tick (two seconds on a FAT memory card).
  FileStamp ReplaceWhole(const Bytes& bytes, const Bytes* readAs = nullptr);
  // Rewrites the file itself with `bytes`, its old contents kept whole in a
  // flushed copy beside it (InterruptedSaveCopy) until the new ones are
  // flushed; then the copy is removed. Killed in between, the file may be
  // torn, and the copy is what the next Open offers to put back.
  FileStamp RewriteBehindCopy(const Bytes& bytes, const Bytes* readAs = nullptr);

  // Other programs' saves that saves of this file, stopped part-way, had
  // parked under hidden names, and that this save kept as files of their
  // own (RemoveSaveLeftovers): their names.
  const std::vector<std::string>& KeptApart() const { return keptApart_; }

  // How many writes were tried through this file (a write refused before
  // it reached the system, as one past the end, is none).
  int WritesTried() const { return writes_; }
  std::uint64_t Size() const { return stamp_.size; }
  const FileStamp& Stamp() const { return stamp_; }
  const std::string& Path() const { return path_; }

private:
  friend BinaryFile OpenBinaryFile(const std::string& path, FileAccess access);
  friend BinaryFile OpenForSave(const std::string& path);
  friend CopyVerdict PutBackCopy(const std::string& path, bool unguardedAllowed);
  BinaryFile(std::string path, int handle, FileStamp stamp);
  [[noreturn]] void Fail(const std::string& reason, Fate fate = Fate::Told) const;
  // Writes `bytes` over the whole file, which takes their length, and
  // flushes it.
  void WriteWhole(const Bytes& bytes);
  void CheckRange(std::uint64_t offset, std::size_t length) const;
  // Removes what killed saves of the file left; what was another
  // program's is kept apart (KeptApart).
  void KeepOrRemoveLeftovers();

  std::string path_;
  int handle_ = -1;
  FileStamp stamp_;
  int writes_ = 0;
  std::vector<std::string> keptApart_;
  SaveTurn turn_; // given up after the file is closed
};

// The message of a save that another program's write stopped.
extern const char* const kChangedMeanwhile;
// The message of a rewrite whose name another program's save took meanwhile.
extern const char* const kRenamedMeanwhile;

// Opens an existing regular file. Throws FileError when the name does not
// exist, is not a regular file (directory, FIFO, device), or may not be
// opened with the access asked for.
BinaryFile OpenBinaryFile(const std::string& path, FileAccess access);

// Removes the hidden files that saves of `path` killed before their commit
// left behind, while no save of the file is under way (SaveTurn), and but
// one a running save holds. Quietly does nothing where the folder cannot be
// written or a save is under way: they are only leftovers. Another
// program's save that a killed save's trade of names parked there is kept
// as "NAME-kept.EXT": the names so kept are returned.
std::vector<std::string> RemoveSaveLeftovers(const std::string& path);

// Opens an existing regular file for a save once no other save of it is
// under way: waits for the name's turn (SaveTurn) and the file's save lock
// (LockForSave), and holds both until the file is closed and gone. Should
// the save that held it have replaced the file meanwhile, the name is
// opened anew, so this save starts from what that one wrote.
BinaryFile OpenForSave(const std::string& path);

// Gives the existing regular file `path` the contents `bytes` in one step:
// the bytes go to a new file in the same folder, which is flushed and
// renamed over the old name; then the folder is flushed. The new file gets
// the old one's permission bits, owner and group, extended attributes and
// ACL; where one of them cannot be carried over (a player
// saving a file another user owns), nothing is written and nothing is
// returned: the file is to be rewritten in place. On Windows the system's
// ReplaceFileW keeps the old file's attributes, security descriptor (owner
// and ACL), creation time, short name and alternate data streams.
// Should anything fail before the rename, the new file is removed and the
// old one is untouched. A symbolic link is followed: the file it names is
// replaced, the link stays. Leftovers of a save killed part-way are for
// the caller to remove first (BinaryFile::ReplaceWhole does). Returns the
// new file's stamp. With `expected`, the old file must still have that
// stamp right before the rename, or nothing is renamed (see
// BinaryFile::CheckUnchanged); `lastLook`, where given, is called right
// after that look, with the stamp the file is to have, and may throw to
// stop the save. `openOld`, the old file as this save has it open: on Linux
// the commit then holds a write lease on it. While another program has the
// file open, the save is refused, writing nothing; one that opens it before
// the trade (and might write into it after, into a file no longer named) is
// given the file back, and the commit is tried again once it has closed it.
std::optional<FileStamp> ReplaceFile(const std::string& path, const Bytes& bytes, const FileStamp* expected = nullptr,
                                     const std::function<void(const FileStamp&)>& lastLook = {}, int openOld = -1);

} // namespace orlen2
