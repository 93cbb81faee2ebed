// The copy of the old contents that a rewrite in place keeps beside the
// file while it writes (BinaryFile::RewriteBehindCopy), and what becomes of
// the copy an interrupted rewrite left: it is set against the file, then
// put back, deleted, or kept apart as a file of its own.
#pragma once

#include "platform/binary_file.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlen2 {

// What the file is, set against the copy an interrupted rewrite left.
enum class CopyVerdict {
  Torn,     // what the rewrite could have left: new bytes up to where it stopped and old ones after, or each
            // disk sector all old or all new: the copy goes back
  Settled,  // all old or all new: the save never started, or it finished; the copy is not needed
  Changed,  // anything else: written since, through another name or by another program
  FileGone, // the file no longer exists
};
struct InterruptedCopy {
  std::string copy; // the copy's name
  CopyVerdict verdict = CopyVerdict::Changed;
};

// Where a rewrite in place keeps the old contents of `path` while it writes:
// ".NAME.orlen2.bak" beside the file (beside the file a symbolic link names).
// A name too long to take the rest is cut, and a hash of the whole name
// keeps it apart from the copies of other files.
std::string CopyNameOf(const std::string& path);

// What a rewrite keeps in its copy: the old contents whole, then the bytes
// it is about to write and a record of both lengths, so that a later look
// can tell a file the rewrite tore from one written since. The record also
// tells the file the copy is of (`device` and `index`, as the system tells
// files apart; 0 where it cannot), so that a file whose long name cuts and
// hashes to the same copy name never takes another file's copy for its own.
Bytes CopyContents(const Bytes& old, const Bytes& written, std::uint64_t device = 0, std::uint64_t index = 0);

// The copy an interrupted rewrite of `path` left, when there is one: the
// file may then be torn, and the copy holds the old state whole.
std::optional<std::string> InterruptedSaveCopy(const std::string& path);

// The file as it is and the old state the copy an interrupted rewrite of
// `path` left holds, when there is a copy. Throws FileError when either
// cannot be read.
std::optional<std::pair<Bytes, Bytes>> InterruptedSaveStates(const std::string& path);
// Sets the file against the copy an interrupted rewrite of `path` left,
// when there is one. A copy kept by an older version of this program holds
// no record of the new bytes: unless the file is its old state, it counts
// as changed. Throws FileError when the file or the copy cannot be read.
std::optional<InterruptedCopy> ExamineInterruptedSave(const std::string& path);

// ExamineInterruptedSave, the copy of a save that finished or never started
// deleted quietly (under the save lock, so that no save in progress loses
// its copy). Returns what is left to decide, if anything; a settled copy
// that could not be deleted (a file this user may not write) is returned
// as Settled. `deleted`, when given, says whether a copy was deleted here
// (none left and none deleted: no copy was found at all).
std::optional<InterruptedCopy> SettleCopy(const std::string& path, bool* deleted = nullptr);

// Puts the copy an interrupted rewrite left back into `path` (the file
// itself, so its other names see it too) and removes the copy; taking the
// same lock as a save. Only a torn file gets it back: the copy of a save
// that finished or never started is deleted (Settled is returned), and a
// file changed since is refused with a message, the copy kept. Where no
// lease keeps other programs out of the file (BinaryFile::Unguarded), it
// writes nothing and throws UnguardedFile unless `unguardedAllowed`.
CopyVerdict PutBackCopy(const std::string& path, bool unguardedAllowed = false);

// Keeps the old state of the copy as a file of its own beside `path`
// ("NAME-kept.EXT", or "NAME-kept2.EXT" and so on where that is taken),
// then deletes the copy. Returns the new file's name.
std::string KeepCopyApart(const std::string& path);

// Removes the copy an interrupted rewrite left: the file stays as it is.
// Throws FileError when no copy of this file is found.
void DeleteCopy(const std::string& path);

// Throws FileError when an interrupted rewrite of `path` left its copy: no
// save may touch the file until the copy is put back or deleted.
void RefuseAfterInterruptedSave(const std::string& path);

// What may be done with the copy of the old state an interrupted save left.
enum class CopyChoice {
  PutBack,   // the copy's old state goes back into the file
  KeepFile,  // the file stays as it is; the copy is deleted
  KeepApart, // the copy's old state becomes a file of its own; the file stays as it is
};

// A copy the player is to decide about.
struct CopyQuestion {
  std::string copy;    // the copy's name
  CopyVerdict verdict; // Torn, or Changed since the save
  // What the player may choose, the one to offer first first: a torn file's
  // old state goes back, or, where the file reads as a whole state, the file
  // may be kept; a file changed since keeps its state, and the old one is
  // kept apart.
  std::vector<CopyChoice> choices;

  bool Offers(CopyChoice choice) const {
    for (const CopyChoice offered : choices)
      if (offered == choice) return true;
    return false;
  }
};

} // namespace orlen2
