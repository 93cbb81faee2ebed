// How an open file takes a save: its values changed in place, or new
// contents of another length committed, by a new file in its place or a
// rewrite behind a copy of the old state.
#include "platform/binary_file.h"

#include "platform/copy_markers.h"
#include "platform/failure.h"
#include "platform/file_calls.h"
#include "platform/interrupted_save.h"
#include "platform/new_file.h"
#include "platform/system_calls.h"
#include "platform/write_lease.h"

#include <optional>
#include <utility>
#include <vector>

namespace orlen2 {

using namespace os;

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
      Fail(error.Told(), Fate::FileUnchanged);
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
      putBack = again.Told();
    }
    // The failed write may have stored nothing: a file that holds its old
    // bytes is not said to be damaged.
    if (!putBack.empty()) try {
        if (ReadAt(offset, old.size()) == old) putBack.clear();
      } catch (const FileError&) {
      }
    if (putBack.empty()) Fail(error.Told(), reached ? Fate::FilePutBack : Fate::FileUnchanged);
    Fail(error.Told() + "; putting the old bytes back failed too (" + putBack +
         "), so the file may hold part of the new values");
  }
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
      Fail(error.Told() + "; putting the old state back failed too (" + again.Told() +
           "). The old state is kept whole in \"" + copy.u8string() + "\"");
    }
    dropCopy();
    Fail(error.Told(), Fate::FilePutBack);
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
    Fail("The new state is saved, but the last look at the file failed (" + error.Told() +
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
    Fail("The new state is saved, but closing the file failed: " + error.Told());
  }
  if (renamed) Fail(kRenamedMeanwhile);
  return stamp;
}

} // namespace orlen2
