// The procedures on a save state file: its values read (a snapshot, the
// load) and written (the save). The running game's are in
// live_procedures.cpp, an interrupted save's copy's in
// interrupted_procedures.cpp.
#include "state/process.h"

#include "formats/format.h"
#include "platform/conversions.h"
#include "platform/write_lease.h"
#include "state/procedure_steps.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orlen2 {

using steps::Caught;
using steps::PlanSave;
using steps::Refused;
using steps::ShowValues;
using steps::Write;

namespace {

const char* const kTooShort = "The file is too short to be an Orlen 2 save state";
const char* const kBeingWritten =
    "Another program is writing the file right now (its size or time changed while it was read); try again in a "
    "moment";
const char* const kMoved =
    "The file has changed since it was opened: its save-state data is no longer where it was. Open it again";

// A file up to this size is read whole at once: the head that recognition
// needs and the RAM of any format come with the same read. A larger file
// costs a read of its head and one of the RAM it needs.
constexpr std::uint64_t kReadWhole = 1u << 20;

// An open file, recognised, with its RAM found.
struct Examined {
  const StateFormat* format = nullptr;
  Located located;
  Bytes data; // the file's bytes as read: all of them, or its head
};

Examined ExamineAsItIs(BinaryFile& file);

// The file recognised and its RAM found; a failure met while another
// program was writing the file is reported as that, not as damage.
Examined Examine(BinaryFile& file) {
  try {
    return ExamineAsItIs(file);
  } catch (const std::exception&) {
    if (file.BeingWritten()) throw FileError(file.Path(), kBeingWritten);
    throw;
  }
}

// How much of a file of `size` bytes an examination reads: all of a small
// one, or of one its format needs whole; the head of any other.
std::uint64_t ExaminedLength(std::uint64_t size, const StateFormat* format) {
  if (size <= kReadWhole || (format && format->NeedsWholeFile())) return size;
  return std::min<std::uint64_t>(size, kHeadLength);
}

Examined ExamineAsItIs(BinaryFile& file) {
  const std::uint64_t size = file.Size();
  Examined examined;
  examined.data = file.ReadAt(0, static_cast<std::size_t>(ExaminedLength(size, nullptr)));
  examined.format = &Recognise(examined.data, size, file.Path());
  if (examined.format->NeedsWholeFile() && examined.data.size() < size) {
    if (size > kLargestState)
      throw Refused("The file is too large to be a save state of " + std::string(examined.format->Name()));
    examined.data = file.ReadAt(0, static_cast<std::size_t>(size));
  }
  examined.located = examined.format->Locate(examined.data, size);
  return examined;
}

// RAM [first, end) as far as the state holds it: from the decoded data,
// from the bytes already read, or with one more read of the file.
Bytes RamBytes(BinaryFile& file, const Examined& examined, std::uint16_t first, std::uint16_t end) {
  const Located& located = examined.located;
  const std::uint64_t held = std::min<std::uint64_t>(located.ramLength, end);
  if (held <= first) return {};
  const std::size_t length = static_cast<std::size_t>(held - first);
  const std::uint64_t offset = located.ramOffset + first;
  const Bytes& source = located.inPlace ? examined.data : located.decoded;
  if (offset + length <= source.size())
    return Bytes(source.begin() + static_cast<std::ptrdiff_t>(offset),
                 source.begin() + static_cast<std::ptrdiff_t>(offset + length));
  return file.ReadAt(offset, length);
}

bool HoldsAddress(const Located& located, std::uint16_t address) { return address < located.ramLength; }

// FNV-1a over the bytes read: what a snapshot keeps of them.
std::uint64_t HashOf(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// The bytes the last look wants the file to hold still: all of it, where
// all of it was read.
const Bytes* WholeAsRead(const BinaryFile& file, const Examined& examined) {
  return examined.data.size() == file.Size() ? &examined.data : nullptr;
}

// Why a save cannot write `address` of a state that loads: the state ends
// before the run or the marker there. The state is no less an Orlen 2 state
// for that; a save without that part goes through.
FileError TooShortFor(const std::string& fileName, std::uint16_t address) {
  for (const MapEntry& entry : kFieldMap) {
    if (address < entry.address || address >= entry.address + entry.width) continue;
    const std::string what = entry.kind == EntryKind::Marker ? "the Thrust marker"
                             : entry.toggle == Toggle::Items ? "all items"
                                                             : "all spells";
    return FileError(fileName, "The file is too short to hold " + what +
                                   ": the game's memory in it ends before it; nothing was saved");
  }
  return FileError(fileName, kTooShort, Fate::NotChanged);
}

// The whole file as read, for the history: the bytes already read, or all
// of them; nothing for a file too large to keep.
std::optional<Bytes> WholeFile(BinaryFile& file, const Examined& examined) {
  if (examined.data.size() == file.Size()) return examined.data;
  if (file.Size() > kLargestState) return std::nullopt;
  return file.ReadAt(0, static_cast<std::size_t>(file.Size()));
}

// Whether `length` bytes at `offset` lie within one 512-byte disk sector,
// which the disk writes whole or not at all.
bool WithinOneSector(std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kSector = 512;
  return length > 0 && offset / kSector == (offset + length - 1) / kSector;
}

// The changed bytes written in place (BinaryFile::ChangeInPlace), under
// the lease that keeps an emulator's save from landing between the last look
// and the flush. Returns the file's stamp once flushed and closed.
FileStamp WriteInPlace(BinaryFile& file, const Examined& examined, const std::vector<Write>& writes,
                       std::uint16_t first, std::uint16_t end) {
  const Bytes old = RamBytes(file, examined, first, end);
  Bytes span = old;
  for (const Write& write : writes) span[write.address - first] = write.value;
  const std::uint64_t offset = examined.located.ramOffset + first;
  const std::string path = file.Path();
  file.ChangeInPlace(offset, old, span); // its failure says what became of the file
  // A program that renamed its save over the name after the last look has
  // taken the name from the file this save changed: its save stands. (A
  // look that failed, errno set, tells nothing.)
  if (!file.StillNamed() && errno == 0) throw FileError(path, kChangedMeanwhile);
  try {
    const FileStamp stamp = file.Restamp();
    file.CloseFile();
    return stamp;
  } catch (const FileError& error) {
    // The new bytes are flushed, but the save is reported as failed: the
    // old ones go back through a new handle, the changed bytes alone, once
    // the last look finds the new ones still there. No lease: the failed
    // close may have left the old handle open, which would refuse one.
    try {
      file.CloseFile();
    } catch (const FileError&) {
    }
    std::string putBack;
    try {
      BinaryFile again = OpenBinaryFile(path, FileAccess::ReadWrite);
      again.ChangeInPlace(offset, span, old, false);
    } catch (const FileError& again) {
      putBack = again.Told();
    }
    if (!putBack.empty()) try {
        BinaryFile look = OpenBinaryFile(path, FileAccess::ReadOnly);
        if (look.ReadAt(offset, old.size()) == old) putBack.clear();
      } catch (const FileError&) {
      }
    if (putBack.empty()) throw FileError(path, error.Told(), Fate::FilePutBack);
    throw FileError(path, error.Told() + "; putting the old bytes back failed too (" + putBack +
                              "), so the file may hold part of the new values");
  }
}

// The whole file anew with the writes made: encoded the way it came, or,
// for a state kept plainly whose changes would straddle two disk sectors,
// the file's own bytes changed. It must read back as the same format with
// exactly the planned RAM before it may replace the old file.
Bytes Rebuild(BinaryFile& file, Examined& examined, const std::vector<Write>& writes) {
  const Located& located = examined.located;
  Bytes rebuilt;
  Bytes decoded;
  if (located.inPlace) {
    if (examined.data.size() < file.Size()) {
      if (file.Size() > kLargestState) throw Refused("The file is too large to be rewritten whole");
      examined.data = file.ReadAt(0, static_cast<std::size_t>(file.Size()));
    }
    rebuilt = examined.data;
    for (const Write& write : writes) rebuilt[located.ramOffset + write.address] = write.value;
  } else {
    decoded = std::move(examined.located.decoded); // the state's own copy is not needed again
    for (const Write& write : writes) decoded[located.ramOffset + write.address] = write.value;
    try {
      rebuilt = examined.format->Encode(examined.data, decoded);
    } catch (const FormatError& error) {
      throw Refused(error.what(), Fate::NotSaved);
    }
  }
  const Located check = examined.format->Locate(rebuilt, rebuilt.size());
  const bool same = check.kind == located.kind && check.inPlace == located.inPlace &&
                    check.ramOffset == located.ramOffset && check.decoded == decoded &&
                    (!located.inPlace || rebuilt.size() == examined.data.size());
  if (!same) throw Refused("The rebuilt state did not read back as written", Fate::NotSaved);
  return rebuilt;
}

// Opens `path` for a save once any other save of it has ended (OpenForSave),
// unless an interrupted save left the file torn: its old state is in the copy.
BinaryFile OpenUnlessInterrupted(const std::string& path) {
  BinaryFile file = OpenForSave(path);
  RefuseAfterInterruptedSave(path);
  return file;
}

Notice KeptApartNotice(const std::string& fileName, const std::string& kept) {
  return {fileName, "A save of this file that was stopped part-way had set aside another program's save of it, "
                    "which is kept as \"" +
                        kept + "\". Open it to see whether it is the state to keep"};
}

// Once a save has ended, however: the other programs' saves it kept apart.
struct TellKeptApart {
  const BinaryFile& file;
  std::vector<Notice>& notices;
  ~TellKeptApart() {
    for (const std::string& kept : file.KeptApart()) notices.push_back(KeptApartNotice(file.Path(), kept));
  }
};
} // namespace

Process::Process(BusyIndicator& busy) : busy_(busy) {}
Process::~Process() = default;

bool StateSnapshot::Holds(const MapEntry& entry) const {
  if (entry.address + entry.width > kWindowFirst + window.size()) return false;
  for (std::uint16_t i = 0; i < entry.width; ++i)
    if (At(static_cast<std::uint16_t>(entry.address + i)) != entry.value) return false;
  return true;
}

Result Process::ReadSnapshot(const std::string& fileName, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  return Snapshot(fileName, snapshot);
}

std::optional<StateSnapshot> Process::SnapshotNow(const std::string& fileName) {
  StateSnapshot snapshot;
  if (!Snapshot(fileName, &snapshot)) return std::nullopt;
  return snapshot;
}

Result Process::Snapshot(const std::string& fileName, StateSnapshot* snapshot) {
  try {
    // Read only: a read-only save state can still be looked at.
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadOnly);
    const Examined examined = Examine(file);
    if (!HoldsAddress(examined.located, kLastLoadAddress)) {
      if (file.BeingWritten()) throw FileError(fileName, kBeingWritten);
      throw FileError(fileName, kTooShort, Fate::NotChanged);
    }
    snapshot->window = RamBytes(file, examined, kWindowFirst, kWindowEnd);
    snapshot->kind = examined.located.kind;
    snapshot->inPlace = examined.located.inPlace;
    snapshot->ramOffset = examined.located.ramOffset;
    snapshot->stamp = file.Stamp();
    snapshot->contents = HashOf(examined.data);
    file.CloseFile();
    // A save killed before its commit left its new file hidden beside this
    // one; a player who never saves again would keep it for good.
    for (const std::string& kept : RemoveSaveLeftovers(fileName)) notices_.push_back(KeptApartNotice(fileName, kept));
  } catch (...) {
    // A format's refusal says, as a save's does, that the file is as it was.
    return Caught(kCouldNotOpen, fileName, Fate::NotChanged);
  }
  return {};
}

Result Process::LoadState(EditorFieldSet& fields, const std::string& fileName, StateSnapshot* snapshot) {
  if (fileName.empty()) return {}; // only the empty text; a blank is a name
  BusyScope busy(busy_);
  StateSnapshot read;
  Result result = Snapshot(fileName, &read);
  if (result) ShowValues(fields, std::move(read), snapshot);
  return result;
}

Result Process::SaveState(const EditorFieldSet& fields, const std::string& fileName, FieldSelection selected,
                          const StateSnapshot* loaded, StateSnapshot* saved, const StateSnapshot* unchangedSince,
                          bool* changed) {
  if (changed) *changed = false;
  if (fileName.empty()) return {};
  BusyScope busy(busy_);
  try {
    const std::vector<Write> writes = PlanSave(fields, selected);
    // Held from the read to the commit: our own saves of one file take turns.
    BinaryFile file = OpenUnlessInterrupted(fileName);
    const TellKeptApart tell{file, notices_};
    Examined examined = Examine(file);
    const Located& located = examined.located;
    // A save with nothing to write asks no one's leave.
    const bool unguarded = !writes.empty() && file.Unguarded();
    if (unguarded && unguardedAllowed_.count(fileName) == 0) throw UnguardedFile(fileName);
    // Looked at under the lock: a save that held the file may have written it.
    if (unchangedSince && HoldsAddress(located, kLastLoadAddress)) {
      const StateSnapshot now{located.kind,
                              located.inPlace,
                              located.ramOffset,
                              file.Stamp(),
                              RamBytes(file, examined, kWindowFirst, kWindowEnd),
                              {},
                              HashOf(examined.data)};
      if (now != *unchangedSince) {
        if (changed) *changed = true;
        throw FileError(fileName, "The file has changed since it was read; nothing was saved");
      }
    }
    if (loaded &&
        (loaded->kind != located.kind || loaded->inPlace != located.inPlace || loaded->ramOffset != located.ramOffset))
      throw FileError(fileName, kMoved);
    // What cannot be loaded is no save state to write into either; and a
    // save never lengthens a file. Both are refused before anything is written.
    if (!HoldsAddress(located, kLastLoadAddress)) {
      if (file.BeingWritten()) throw FileError(fileName, kBeingWritten);
      throw FileError(fileName, kTooShort, Fate::NotChanged);
    }
    std::uint16_t first = kWindowEnd;
    std::uint16_t end = kWindowFirst;
    for (const Write& write : writes) {
      if (!HoldsAddress(located, write.address)) throw TooShortFor(fileName, write.address);
      first = std::min(first, write.address);
      end = std::max(end, static_cast<std::uint16_t>(write.address + 1));
    }
    // The part of RAM the map covers, as the save leaves it.
    Bytes window = RamBytes(file, examined, kWindowFirst, kWindowEnd);
    const Bytes windowBefore = window;
    for (const Write& write : writes) window[write.address - kWindowFirst] = write.value;
    // The state as it was read goes into the history before it is written over.
    std::string version, notKept;
    std::optional<Bytes> whole;
    if (KeepsHistory() && !writes.empty()) {
      whole = WholeFile(file, examined);
      if (!whole) notKept = "the file is too large to keep";
    }
    const bool keeping = whole.has_value();
    const Bytes before = keeping ? std::move(*whole) : Bytes();

    FileStamp stamp;
    Bytes left = examined.data; // the bytes read, as the save leaves them
    try {
      if (writes.empty()) {
        stamp = file.Stamp();
        file.CloseFile();
      } else if (located.inPlace && (unguarded || WithinOneSector(located.ramOffset + first, end - first))) {
        // Where nothing keeps an emulator out, only the field bytes are
        // written: a new file in the name's place would undo its save whole.
        if (keeping) {
          Bytes after = before;
          for (const Write& write : writes) after[located.ramOffset + write.address] = write.value;
          version = keeper_->Keep(fileName, before, DigestOf(after), windowBefore, &notKept);
        }
        stamp = WriteInPlace(file, examined, writes, first, end);
        for (const Write& write : writes)
          if (located.ramOffset + write.address < left.size()) left[located.ramOffset + write.address] = write.value;
      } else {
        Bytes rebuilt = Rebuild(file, examined, writes);
        if (keeping) version = keeper_->Keep(fileName, before, DigestOf(rebuilt), windowBefore, &notKept);
        stamp = file.ReplaceWhole(rebuilt, WholeAsRead(file, examined));
        rebuilt.resize(static_cast<std::size_t>(ExaminedLength(rebuilt.size(), examined.format))); // as a read takes it
        left = std::move(rebuilt);
      }
    } catch (...) {
      if (!version.empty()) keeper_->ForgetIfUnchanged(fileName, version, before);
      throw;
    }
    if (keeper_ && !writes.empty()) keeper_->Settle(fileName);
    if (!notKept.empty()) notices_.push_back(steps::NotKeptNotice(fileName, notKept));
    if (saved) *saved = {located.kind, located.inPlace, located.ramOffset, stamp, std::move(window), {}, HashOf(left)};
  } catch (...) {
    // A format refuses before anything is written; the file layer's
    // reasons say what became of the file themselves.
    return Caught(kCouldNotSave, fileName, Fate::NotChanged);
  }
  return {};
}

} // namespace orlen2
