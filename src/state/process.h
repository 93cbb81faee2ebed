// The module Process: moving values between a save state (a file, or a
// game running in RetroArch) and the editor's fields. (A module of the
// program, not a process of the system.)
#pragma once

#include "formats/state_kind.h"
#include "platform/binary_file.h"
#include "platform/busy_indicator.h"
#include "platform/failure.h"
#include "platform/interrupted_save.h"
#include "state/field_set.h"
#include "state/history.h"
#include "state/version_keeper.h"
#include "live/retroarch_link.h"

#include <bitset>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orlen2 {

// Which numeric fields a save writes: the editor writes all eight, the
// command-line tool only those it was given.
using FieldSelection = std::bitset<kNumericFieldCount>;

// What a read of a save state found.
struct StateSnapshot {
  StateKind kind;              // {"nesticle", "Nesticle"}, {"fceux", "FCEUX", "compressed"}, ...
  bool inPlace = true;         // the RAM is a byte range of the file itself
  std::uint64_t ramOffset = 0; // where $0000 lies: in the file, or in the decoded data
  FileStamp stamp;             // the file's size and modification time
  Bytes window;                // RAM from kWindowFirst on, as far as the state holds it (to kWindowEnd)
  std::string checksum;        // live: the running game's, which tells two games of one name apart
  // A hash of the bytes read (the whole file, or the head of a file past
  // 1 MiB): a rewrite within one tick of a coarse clock (a FAT card's two
  // seconds) keeps size and times, and may keep the values too.
  std::uint64_t contents = 0;

  // The byte at a RAM address of the window; the state must hold it.
  std::uint8_t At(std::uint16_t address) const { return window.at(address - kWindowFirst); }
  // Whether the state holds every byte of the entry and each is the
  // entry's value (a run or the marker that is set).
  bool Holds(const MapEntry& entry) const;

  // The same state: same layout, same file size and time, same bytes.
  bool operator==(const StateSnapshot& other) const {
    return kind == other.kind && inPlace == other.inPlace && ramOffset == other.ramOffset && stamp == other.stamp &&
           window == other.window && checksum == other.checksum && contents == other.contents;
  }
  bool operator!=(const StateSnapshot& other) const { return !(*this == other); }
};

// What a restore did, decided for the player who asked for it.
enum class Restored {
  CopyDeleted, // the save had finished, or never started: the file is whole
  PutBack,     // the old state is back in the file
  KeptApart,   // the file was changed since: the old state is a file of its own
};

// What the player is to be told of a file that is no failure: another
// program's save, set aside by a save of ours that was stopped part-way,
// and now kept as a file of its own.
struct Notice {
  std::string file;
  std::string text;
};

class Process {
public:
  explicit Process(BusyIndicator& busy);
  ~Process();

  // Recognises `fileName`'s format, finds its CPU RAM and reads the part the
  // field map covers. Returns the failure, if any.
  Result ReadSnapshot(const std::string& fileName, StateSnapshot* snapshot);

  // ReadSnapshot without a word or the busy pointer: what the file holds
  // now, or nothing when it cannot be read. For telling whether a file
  // changed since it was read.
  std::optional<StateSnapshot> SnapshotNow(const std::string& fileName);

  // Reads the eight field values of `fileName` into `fields`. All or
  // nothing: the fields are set only when every byte was read. The empty
  // name does nothing at all. Returns the failure, if any.
  // `snapshot`, when given, receives what the read found.
  Result LoadState(EditorFieldSet& fields, const std::string& fileName, StateSnapshot* snapshot = nullptr);

  // Writes `fields` back into `fileName`: the selected field bytes (all
  // eight unless told otherwise), the runs whose toggles read ON and the
  // Thrust marker when checked. Every value and address is checked before
  // anything is written. A state kept plainly in the file is changed with
  // one write of the bytes from the first to the last one changed, when
  // they lie within one disk sector (put back should it fail); any other
  // is written whole to a new file that replaces the old one. With
  // `loaded`, a file whose RAM is no longer where that read found it is
  // refused. `saved`, when given, receives what the file holds afterwards.
  // With `unchangedSince`, a file that, once no other save holds it, is no
  // longer what that read found (another program wrote it since, or a save
  // that held it) is not written: `changed` is set and the failure returned.
  // The empty name does nothing. Returns the failure, if any.
  Result SaveState(const EditorFieldSet& fields, const std::string& fileName,
                   FieldSelection selected = FieldSelection().set(), const StateSnapshot* loaded = nullptr,
                   StateSnapshot* saved = nullptr, const StateSnapshot* unchangedSince = nullptr,
                   bool* changed = nullptr);

  // Keeps each file's state as it was read in `store`, before a save or an
  // undo writes over it, as saved by `by` ("editor", "orlen2-state"). With
  // `keep` false a save keeps no version, but the store still learns which
  // file the save left, so that the versions kept before stay offered; an
  // undo keeps what it replaces all the same. With no store (as at first)
  // nothing is kept, and nothing can be taken back.
  void KeepHistory(HistoryStore* store, std::string by, bool keep = true);
  bool KeepsHistory() const { return keeper_ != nullptr && keep_; }

  // The earlier versions of `fileName` the history holds, newest first,
  // each with the values it held; `now` receives the file's own values.
  // The versions of another file that had the name before are not offered.
  Result History(const std::string& fileName, std::vector<Version>* versions, StateValues* now = nullptr);
  // Takes a save back: writes version `number` (1 the newest) back into the
  // file, as a save of this program's, or with no number the one an undo
  // brings back (UndoTarget), with
  // every guarantee of a save. The state it replaces is kept first, so an
  // undo can be undone. A file changed since the last save or undo that
  // kept a version (an emulator saved to it) is not written unless
  // `overChange`: `changed` is set and the failure returned. `brought`
  // receives the version brought back.
  Result UndoSave(const std::string& fileName, std::optional<int> number, bool overChange, bool* changed = nullptr,
                  Version* brought = nullptr);
  // Forgets every earlier version of `fileName`.
  Result ClearHistory(const std::string& fileName);

  // The notices of the loads and saves since the last call, in order.
  std::vector<Notice> TakeNotices() { return std::exchange(notices_, {}); }

  // Lets saves of `fileName` go on where the system keeps no other program
  // out of the file while it is written (a network or FUSE drive, another
  // user's file): without this, such a save writes nothing and fails with
  // Failure::unguarded set, for the caller to ask the player first. There a
  // state kept plainly in the file gets only its changed bytes, in place.
  void AllowUnguardedSave(const std::string& fileName) { unguardedAllowed_.insert(fileName); }

  // A save of `fileName` that rewrote it in place (a file with other hard
  // links, or one whose owner a new file cannot keep) and was killed
  // part-way leaves the old state whole in a copy beside it, and the file
  // possibly torn (InterruptedSaveCopy names it); until it is put back or
  // deleted, every save of the file is refused. The procedures below settle
  // such a copy.

  // Sets the file against the copy, before it is opened: the copy of a save
  // that finished or never started is deleted quietly; `question` receives
  // what the player is to decide about a torn file or one changed since, if
  // anything. A file gone is for the open to report.
  Result CheckInterruptedSave(const std::string& fileName, std::optional<CopyQuestion>* question);
  // Does what the player chose; `keptAs` receives the name of a copy kept
  // apart.
  Result AnswerInterruptedSave(const std::string& fileName, CopyChoice choice, std::string* keptAs = nullptr);
  // What "restore" does, asked for by name: the copy of a finished or never
  // started save is deleted; a torn file (or one gone) gets its old state
  // back; the old state of a file changed since is kept apart (`keptAs`).
  // `done` receives which.
  Result RestoreInterruptedSave(const std::string& fileName, Restored* done, std::string* keptAs);
  // Puts the copy back into a torn file and deletes it; the copy of a file
  // found whole is deleted (`found` receives which), and a file changed
  // since is refused, the copy kept.
  Result PutBackInterruptedSave(const std::string& fileName, CopyVerdict* found = nullptr);
  // Keeps the copy's old state as a file of its own (`keptAs` receives its
  // name) and deletes the copy: the file stays as it is.
  Result KeepInterruptedSaveApart(const std::string& fileName, std::string* keptAs = nullptr);
  // Deletes the copy: the file stays as it is.
  Result DeleteInterruptedSave(const std::string& fileName);

  // The same for a game running in RetroArch, through its network commands
  // (no file): the values are read from and written into the game's CPU
  // RAM. RetroArch must be playing (or pausing) an NES game; the snapshot's
  // kind is {"retroarch", "RetroArch", "live", <game>}. A save writes only the bytes that
  // differ from what the game holds, in one command per run of them, reads
  // them back and fails, naming them, should any not have taken. With
  // `loaded`, a save into another game than the one loaded (another name,
  // or the same name with another checksum) is refused.
  Result LoadLive(EditorFieldSet& fields, RetroArchLink& link, StateSnapshot* snapshot = nullptr);
  Result ReadLive(RetroArchLink& link, StateSnapshot* snapshot);
  Result SaveLive(const EditorFieldSet& fields, RetroArchLink& link, FieldSelection selected = FieldSelection().set(),
                  const StateSnapshot* loaded = nullptr, StateSnapshot* saved = nullptr);

private:
  // ReadSnapshot, pointer left alone.
  Result Snapshot(const std::string& fileName, StateSnapshot* snapshot);

  // The versions of the file whose bytes are `current`.
  std::vector<Version> VersionsOf(const std::string& fileName, const Bytes& current) const;

  BusyIndicator& busy_;
  HistoryStore* history_ = nullptr;
  std::unique_ptr<VersionKeeper> keeper_; // for history_, made by KeepHistory
  std::string historyBy_;
  bool keep_ = true;
  std::set<std::string> unguardedAllowed_;
  std::vector<Notice> notices_;
};

} // namespace orlen2
