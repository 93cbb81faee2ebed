#include "platform/interrupted_save.h"

#include "platform/copy_markers.h"
#include "platform/copy_record.h"
#include "platform/failure.h"
#include "platform/new_file.h"
#include "platform/system_calls.h"
#include "platform/write_lease.h"

#include <memory>

// Finding the copy an interrupted rewrite left (through any name of the
// file) and settling it: deleted, put back, or kept apart. The copy's
// name and contents are copy_record's.
namespace orlen2 {

using namespace os;
using namespace copy_record;

namespace {

Bytes ReadWholeFile(const std::string& path);

// The file a copy is of, as its record names it: device and index, both 0
// in a copy an earlier version kept (or made where files have no index).
struct CopyOwner {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool Is(const FileIdentity& file) const { return device == file.device && index == file.index; }
};
// None where the copy cannot be read.
std::optional<CopyOwner> OwnerOf(const fs::path& copy) {
  try {
    const CopyParts parts = SplitCopy(ReadWholeFile(copy.u8string()));
    return CopyOwner{parts.device, parts.index};
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// Whether the copy at `copy` is of `file`: its record names that file, or
// no file (a copy of an earlier version, or made where files have no
// index), or a file that is not there: the folder was copied or moved
// with the copy in it, and the file has a new index. It is another file's
// only where that file is in the folder and has the copy's name for its
// own. One that cannot be read is left to the look that reads it.
bool CopyIsOf(const fs::path& copy, const FileIdentity& file) {
  const std::optional<CopyOwner> owner = OwnerOf(copy);
  if (!owner || owner->index == 0 || owner->Is(file)) return true;
  std::error_code ec;
  for (fs::directory_iterator it(copy.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    FileIdentity other;
    if (IdentityAt(it->path().u8string(), &other) && owner->Is(other) && CopyPath(it->path().u8string()) == copy)
      return false;
  }
  return true;
}

// The copy an interrupted rewrite left of the file `path` names: under its
// own name, or under another name of the same file in its folder (a hard
// link; its device and inode say so), as a rewrite through that name
// keeps it.
std::optional<fs::path> FindCopy(const std::string& path) {
  const fs::path own = CopyPath(path);
  StatBuf st{};
  const bool ownThere = StatPath(own.u8string(), &st) == 0 && IsRegular(st);
  fs::path target;
  try {
    target = RealTarget(path);
  } catch (const FileError&) {
    // The file is gone: only its own name's copy tells.
    return ownThere ? std::optional<fs::path>(own) : std::nullopt;
  }
  FileIdentity file;
  if (!IdentityAt(target.u8string(), &file)) return ownThere ? std::optional<fs::path>(own) : std::nullopt;
  if (ownThere && CopyIsOf(own, file)) return own;
  std::optional<fs::path> found;
  if (file.links > 1) {
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && !found && it != end; it.increment(ec)) {
      const fs::path name = it->path();
      if (name.filename() == target.filename()) continue;
      const fs::path copy = CopyPath(name.u8string());
      FileIdentity other;
      if (StatPath(copy.u8string(), &st) == 0 && IsRegular(st) && IdentityAt(name.u8string(), &other) &&
          other.SameFile(file) && CopyIsOf(copy, file))
        found = copy;
    }
  }
  if (!found) {
    // A copy beside another of the file's names, in another folder.
    // Only a copy that names this file: the marker was made with it.
    const std::optional<fs::path> marked = MarkedCopy(file.device, file.index);
    if (marked) {
      const std::optional<CopyOwner> owner = OwnerOf(*marked);
      if (owner && owner->Is(file)) found = marked;
    }
  }
  return found;
}
Bytes ReadWholeFile(const std::string& path) {
  BinaryFile file = OpenBinaryFile(path, FileAccess::ReadOnly);
  if (file.Size() > kLargestState) throw FileError(path, "The file is too large to be a save state");
  Bytes bytes = file.ReadAt(0, static_cast<std::size_t>(file.Size()));
  file.CloseFile();
  return bytes;
}
} // namespace

std::optional<std::string> InterruptedSaveCopy(const std::string& path) {
  const std::optional<fs::path> copy = FindCopy(path);
  if (!copy) return std::nullopt;
  return copy->u8string();
}

std::optional<std::pair<Bytes, Bytes>> InterruptedSaveStates(const std::string& path) {
  const std::optional<std::string> copy = InterruptedSaveCopy(path);
  if (!copy) return std::nullopt;
  return std::make_pair(ReadWholeFile(path), SplitCopy(ReadWholeFile(*copy)).old);
}

std::optional<InterruptedCopy> ExamineInterruptedSave(const std::string& path) {
  const std::optional<std::string> copy = InterruptedSaveCopy(path);
  if (!copy) return std::nullopt;
  StatBuf st{};
  if (StatPath(path, &st) != 0 && errno == ENOENT) return InterruptedCopy{*copy, CopyVerdict::FileGone};
  const Bytes file = ReadWholeFile(path);
  return InterruptedCopy{*copy, Judge(file, SplitCopy(ReadWholeFile(*copy)))};
}

namespace {
// Deletes the copy `copy`, found a moment ago, and its marker.
void RemoveCopy(const std::string& copy) {
  const std::optional<CopyOwner> owner = OwnerOf(fs::u8path(copy)); // none: no marker to find
  std::error_code ec;
  if (!fs::remove(fs::u8path(copy), ec) && ec) throw FileError(copy, ec.message());
  if (owner) UnmarkCopy(owner->device, owner->index);
  FlushFolderOf(fs::u8path(copy), copy, "The copy is deleted");
}
} // namespace

std::optional<InterruptedCopy> SettleCopy(const std::string& path, bool* deleted) {
  if (deleted) *deleted = false;
  std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found || found->verdict != CopyVerdict::Settled) return found;
  try {
    BinaryFile file = OpenForSave(path);
    found = ExamineInterruptedSave(path); // now that no save of ours is under way
    if (found && found->verdict == CopyVerdict::Settled) {
      RemoveCopy(found->copy);
      if (deleted) *deleted = true;
      return std::nullopt;
    }
  } catch (const FileError&) {
    // Not ours to write: the copy stays, harmless, until a save may.
  }
  return found;
}

void RefuseAfterInterruptedSave(const std::string& path) {
  const std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found) return;
  if (found->verdict == CopyVerdict::Settled) {
    RemoveCopy(found->copy); // the save the copy was for finished, or never started
    return;
  }
  const std::string what = found->verdict == CopyVerdict::Changed
                               ? ", and the file was changed since. Nothing was saved: keep the copy as a file of its "
                                 "own, or delete it, first"
                               : ". Nothing was saved: put the copy back or delete it first";
  throw FileError(path, "An earlier save of this file was interrupted, and its old state is kept whole in \"" +
                            found->copy + "\"" + what);
}

void DeleteCopy(const std::string& path) {
  // Only a copy of this file: another's may have the same name (CopyPath).
  const std::optional<fs::path> found = FindCopy(path);
  if (!found) throw FileError(path, "The copy of its interrupted save could not be found again; nothing was deleted");
  RemoveCopy(found->u8string());
}

namespace {
// Why the copy `copy` is not put back: the file is no longer what the
// interrupted save left.
std::string ChangedSinceInterrupted(const std::string& copy) {
  return "The file was changed after the interrupted save (through another of its names, or by another program), so "
         "its copy, \"" +
         copy + "\", was not put back over it";
}
} // namespace

CopyVerdict PutBackCopy(const std::string& path, bool unguardedAllowed) {
  BinaryFile file = OpenForSave(path);
  if (!unguardedAllowed && file.Unguarded()) throw UnguardedFile(path);
  // Judged again under the lock: the look that offered the copy may be old.
  const std::optional<InterruptedCopy> found = ExamineInterruptedSave(path);
  if (!found) file.Fail("No save of this file was interrupted: there is no copy to put back");
  switch (found->verdict) {
  case CopyVerdict::Torn: break;
  case CopyVerdict::Settled:
    RemoveCopy(found->copy); // the file is whole: the save finished, or never started
    file.CloseFile();
    return CopyVerdict::Settled;
  case CopyVerdict::Changed:
  case CopyVerdict::FileGone: file.Fail(ChangedSinceInterrupted(found->copy));
  }
  const CopyParts parts = SplitCopy(ReadWholeFile(found->copy));
  {
    // The last look, under a lease held until the old state is flushed: the
    // file must still be what the interrupted save left, so that a save
    // another program made since the look above is never written over.
    const WriteLease lease(file.handle_, path);
    file.Restamp();
    if (file.Size() > kLargestState ||
        Judge(file.ReadAt(0, static_cast<std::size_t>(file.Size())), parts) != CopyVerdict::Torn)
      file.Fail(ChangedSinceInterrupted(found->copy));
    file.WriteWhole(parts.old);
  }
  // A program that renamed its save over the name meanwhile has the name:
  // the copy stays for the next look, which finds the name changed since.
  errno = 0;
  if (!file.StillNamed() && errno == 0)
    file.Fail("Another program saved a new file under this name meanwhile, which the name now holds: the old state "
              "was not put back under it, and its copy, \"" +
              found->copy + "\", is kept");
  try {
    RemoveCopy(found->copy); // only once the old state is back and flushed
  } catch (const FileError& error) {
    file.Fail("The old state is back in the file, but its copy, \"" + found->copy +
              "\", could not be deleted: " + error.Told());
  }
  file.CloseFile();
  return CopyVerdict::Torn;
}

std::string KeepCopyApart(const std::string& path) {
  const std::optional<std::string> copy = InterruptedSaveCopy(path);
  if (!copy) throw FileError(path, "No save of this file was interrupted: there is no copy to keep");
  const Bytes old = SplitCopy(ReadWholeFile(*copy)).old;
  fs::path target;
  try {
    target = RealTarget(path);
  } catch (const FileError&) {
    target = fs::u8path(path);
  }
  StatBuf st{};
  (void)StatPath(*copy, &st);
  const std::unique_ptr<TempFile> temp = CreateTemp(target, path);
  (void)FillTemp(*temp, old, path);
  const std::string kept = NameApart(*temp, target, path);
  if (kept != temp->path_.u8string()) {
    RemoveCopy(*copy);
    return kept;
  }
  temp->kept_ = false;
  throw FileError(path, "Could not keep the copy's old state as a file of its own: " + SystemReason(errno));
}

} // namespace orlen2
