#include "state/process.h"

#include "platform/conversions.h"
#include "formats/format.h"
#include "platform/write_lease.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orlen2 {
namespace {

const char* const kTooShort = "The file is too short to be an Orlen 2 save state; it was not changed";
const char* const kBeingWritten =
    "Another program is writing the file right now (its size or time changed while it was read); try again in a "
    "moment";
const char* const kMoved =
    "The file has changed since it was opened: its save-state data is no longer where it was. Open it again";

// A file up to this size is read whole at once: the head that recognition
// needs and the RAM of any format come with the same read. A larger file
// costs a read of its head and one of the RAM it needs.
constexpr std::uint64_t kReadWhole = 1u << 20;

// What a save adds to a format's reason: refused before a byte was written,
// or the state rebuilt for the file could not be made.
const char* const kNotChanged = "; it was not changed";
const char* const kNotSaved = "; it was not saved";

struct Write {
  std::uint16_t address;
  std::uint8_t value;
};

// A read or save refused before it touched anything, worded whole here.
class Refused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The writes a save makes, in save order; Refused when a value is no byte.
// Every field is converted here, before the file is opened.
std::vector<Write> PlanSave(const EditorFieldSet& fields, FieldSelection selected) {
  std::vector<Write> writes;
  for (const int index : kSaveOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    switch (entry.kind) {
    case EntryKind::Field: {
      if (!selected.test(static_cast<std::size_t>(entry.field))) break;
      const std::string text = fields.FieldText(entry.field);
      const auto byte = ToByte(NumericValue(text));
      if (!byte)
        throw Refused(std::string(entry.label.substr(0, entry.label.size() - 1)) + " holds \"" + text +
                      "\", which is not a value from 0 to 255; nothing was saved");
      writes.push_back({entry.address, *byte});
      break;
    }
    case EntryKind::Run:
      if (ReadsOn(fields.ToggleCaption(entry.toggle)))
        for (std::uint16_t i = 0; i < entry.width; ++i)
          writes.push_back({static_cast<std::uint16_t>(entry.address + i), entry.value});
      break;
    case EntryKind::Marker:
      if (fields.ThrustState() == 1) writes.push_back({entry.address, entry.value});
      break;
    }
  }
  return writes;
}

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
std::string TooShortFor(std::uint16_t address) {
  for (const MapEntry& entry : kFieldMap) {
    if (address < entry.address || address >= entry.address + entry.width) continue;
    const std::string what = entry.kind == EntryKind::Marker ? "the Thrust marker"
                             : entry.toggle == Toggle::Items ? "all items"
                                                             : "all spells";
    return "The file is too short to hold " + what + ": the game's memory in it ends before it; nothing was saved";
  }
  return kTooShort;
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
      putBack = again.Reason();
    }
    if (!putBack.empty()) try {
        BinaryFile look = OpenBinaryFile(path, FileAccess::ReadOnly);
        if (look.ReadAt(offset, old.size()) == old) putBack.clear();
      } catch (const FileError&) {
      }
    if (putBack.empty()) throw FileError(path, error.Reason() + kFilePutBack);
    throw FileError(path, error.Reason() + "; putting the old bytes back failed too (" + putBack +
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
      throw Refused(error.what() + std::string(kNotSaved));
    }
  }
  const Located check = examined.format->Locate(rebuilt, rebuilt.size());
  const bool same = check.kind == located.kind && check.inPlace == located.inPlace &&
                    check.ramOffset == located.ramOffset && check.decoded == decoded &&
                    (!located.inPlace || rebuilt.size() == examined.data.size());
  if (!same) throw Refused("The rebuilt state did not read back as written" + std::string(kNotSaved));
  return rebuilt;
}

// Opens `path` for a save once any other save of it has ended (OpenForSave),
// unless an interrupted save left the file torn: its old state is in the copy.
BinaryFile OpenUnlessInterrupted(const std::string& path) {
  BinaryFile file = OpenForSave(path);
  RefuseAfterInterruptedSave(path);
  return file;
}

// The failure being handled, as the user is told it: the one place where
// what the file layer, a format, the link or a refusal threw becomes a
// Failure. A format gives its reason alone; `afterFormat` says what became
// of the file. Call it only from a catch block.
Failure Caught(const std::string& action, const std::string& name, const char* afterFormat = "") {
  try {
    throw;
  } catch (const UnguardedFile& error) {
    return {action, name, error.Reason(), true};
  } catch (const FileError& error) {
    return {action, name, error.Reason()};
  } catch (const FormatError& error) {
    return {action, name, error.what() + std::string(afterFormat)};
  } catch (const std::exception& error) {
    return {action, name, error.what()}; // the link's, a refusal, out of memory
  } catch (...) {
    return {action, name, "An unknown failure"};
  }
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

// Every byte is in: now set the fields, each running its change handling.
void ShowValues(EditorFieldSet& fields, StateSnapshot read, StateSnapshot* snapshot) {
  for (const int index : kLoadOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    fields.SetFieldText(entry.field, NumberText(read.At(entry.address)));
  }
  if (snapshot) *snapshot = std::move(read);
}

// What a failure of the link names in place of a file.
std::string LiveName(const RetroArchLink& link) { return "RetroArch at " + link.Address().Text(); }

StateKind LiveKind(const LiveStatus& status) { return {"RetroArch", "live", status.content}; }

// The running game's status, once it is known to be an NES game.
LiveStatus NesGame(RetroArchLink& link) {
  const LiveStatus status = link.Status();
  if (status.state != "PLAYING" && status.state != "PAUSED")
    throw LiveError("RetroArch runs no game (" + status.state + "); start Orlen 2 in it first");
  if (status.system != "nes")
    throw LiveError("RetroArch runs \"" + status.content + "\" on the system \"" + status.system +
                    "\", not an NES game; nothing was read or written");
  return status;
}

Bytes ReadWindow(RetroArchLink& link) { return link.ReadRam(kWindowFirst, kWindowEnd - kWindowFirst); }

// Writes each run of consecutive addresses among `writes` whose byte in
// `held` is not yet the one wanted, one command a run.
void WriteRuns(RetroArchLink& link, const Bytes& held, const std::vector<Write>& writes) {
  std::vector<bool> wanted(held.size(), false);
  Bytes bytes = held;
  for (const Write& write : writes) {
    const std::size_t at = write.address - kWindowFirst;
    if (held[at] != write.value) wanted[at] = true;
    bytes[at] = write.value;
  }
  for (std::size_t at = 0; at < wanted.size();) {
    if (!wanted[at]) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < wanted.size() && wanted[end]) ++end;
    link.WriteRam(
        static_cast<std::uint16_t>(kWindowFirst + at),
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    at = end;
  }
}

// RetroArch may have been started again with another game since `first`
// was looked at: `now` is refused, saying `then`.
void CheckSameGame(const LiveStatus& now, const LiveStatus& first, const std::string& then) {
  if (now.content == first.content && now.crc == first.crc) return;
  throw LiveError("RetroArch now runs \"" + now.content + "\"" +
                  (now.content == first.content
                       ? " (another game of that name: its checksum is " + now.crc + ", not " + first.crc + ")"
                       : std::string()) +
                  ", not the game whose values were read; " + then);
}

// The writes whose byte the game does not hold.
std::vector<Write> NotTaken(const Bytes& held, const std::vector<Write>& writes) {
  std::vector<Write> missing;
  for (const Write& write : writes)
    if (held[write.address - kWindowFirst] != write.value) missing.push_back(write);
  return missing;
}

} // namespace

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
    if (!HoldsAddress(examined.located, kLastLoadAddress))
      throw FileError(fileName, file.BeingWritten() ? kBeingWritten : kTooShort);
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
    return Caught(kCouldNotOpen, fileName, kNotChanged);
  }
  return {};
}

std::optional<std::string> Process::InterruptedSave(const std::string& fileName) const {
  return InterruptedSaveCopy(fileName);
}

Result Process::CheckInterruptedSave(const std::string& fileName, std::optional<CopyQuestion>* question) {
  BusyScope busy(busy_);
  question->reset();
  std::optional<InterruptedCopy> left;
  try {
    left = SettleCopy(fileName);
  } catch (...) {
    return Caught(kCouldNotOpen, fileName);
  }
  if (!left || (left->verdict != CopyVerdict::Torn && left->verdict != CopyVerdict::Changed)) return {};
  std::vector<CopyChoice> choices;
  if (left->verdict == CopyVerdict::Changed) {
    choices = {CopyChoice::KeepApart};
  } else {
    // Keeping the file, the copy deleted, is offered only for a file that
    // reads as it is: otherwise the copy is the only whole state.
    choices = {CopyChoice::PutBack};
    if (SnapshotNow(fileName)) choices.push_back(CopyChoice::KeepFile);
  }
  *question = CopyQuestion{left->copy, left->verdict, std::move(choices)};
  return {};
}

Result Process::AnswerInterruptedSave(const std::string& fileName, CopyChoice choice, std::string* keptAs) {
  switch (choice) {
  case CopyChoice::PutBack: return PutBackInterruptedSave(fileName);
  case CopyChoice::KeepFile: return DeleteInterruptedSave(fileName);
  case CopyChoice::KeepApart: return KeepInterruptedSaveApart(fileName, keptAs);
  }
  return {};
}

Result Process::RestoreInterruptedSave(const std::string& fileName, Restored* done, std::string* keptAs) {
  CopyVerdict found = CopyVerdict::Torn; // no copy: the put-back says there is none
  if (const std::optional<std::string> copy = InterruptedSaveCopy(fileName)) {
    std::optional<InterruptedCopy> left;
    bool deleted = false;
    {
      BusyScope busy(busy_);
      try {
        left = SettleCopy(fileName, &deleted);
      } catch (...) {
        return Caught(kCouldNotOpen, fileName);
      }
    }
    if (!left && !deleted) // found a moment ago, and now not: nothing to go by
      return Failure{"Could not put back the old state of", fileName,
                     "Its copy, \"" + *copy + "\", could not be looked at again; nothing was changed"};
    if (!left) {
      *done = Restored::CopyDeleted;
      return {};
    }
    found = left->verdict;
  }
  if (found == CopyVerdict::Changed) {
    *done = Restored::KeptApart;
    return KeepInterruptedSaveApart(fileName, keptAs);
  }
  *done = Restored::PutBack;
  return PutBackInterruptedSave(fileName);
}

Result Process::PutBackInterruptedSave(const std::string& fileName, CopyVerdict* found) {
  BusyScope busy(busy_);
  try {
    const CopyVerdict verdict = PutBackCopy(fileName, unguardedAllowed_.count(fileName) != 0);
    if (found) *found = verdict;
  } catch (...) {
    return Caught("Could not put back the old state of", fileName);
  }
  return {};
}

Result Process::KeepInterruptedSaveApart(const std::string& fileName, std::string* keptAs) {
  BusyScope busy(busy_);
  try {
    const std::string kept = KeepCopyApart(fileName);
    if (keptAs) *keptAs = kept;
  } catch (...) {
    return Caught("Could not keep the old state of", fileName);
  }
  return {};
}

Result Process::DeleteInterruptedSave(const std::string& fileName) {
  try {
    DeleteCopy(fileName);
  } catch (const FileError& error) {
    return Failure{"Could not delete", error.File(), error.Reason()}; // the copy, not the state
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
    if (!HoldsAddress(located, kLastLoadAddress))
      throw FileError(fileName, file.BeingWritten() ? kBeingWritten : kTooShort);
    std::uint16_t first = kWindowEnd;
    std::uint16_t end = kWindowFirst;
    for (const Write& write : writes) {
      if (!HoldsAddress(located, write.address)) throw FileError(fileName, TooShortFor(write.address));
      first = std::min(first, write.address);
      end = std::max(end, static_cast<std::uint16_t>(write.address + 1));
    }
    // The part of RAM the map covers, as the save leaves it.
    Bytes window = RamBytes(file, examined, kWindowFirst, kWindowEnd);
    for (const Write& write : writes) window[write.address - kWindowFirst] = write.value;

    FileStamp stamp;
    Bytes left = examined.data; // the bytes read, as the save leaves them
    if (writes.empty()) {
      stamp = file.Stamp();
      file.CloseFile();
    } else if (located.inPlace && (unguarded || WithinOneSector(located.ramOffset + first, end - first))) {
      // Where nothing keeps an emulator out, only the field bytes are
      // written: a new file in the name's place would undo its save whole.
      stamp = WriteInPlace(file, examined, writes, first, end);
      for (const Write& write : writes)
        if (located.ramOffset + write.address < left.size()) left[located.ramOffset + write.address] = write.value;
    } else {
      Bytes rebuilt = Rebuild(file, examined, writes);
      stamp = file.ReplaceWhole(rebuilt, WholeAsRead(file, examined));
      rebuilt.resize(static_cast<std::size_t>(ExaminedLength(rebuilt.size(), examined.format))); // as a read takes it
      left = std::move(rebuilt);
    }
    if (saved) *saved = {located.kind, located.inPlace, located.ramOffset, stamp, std::move(window), {}, HashOf(left)};
  } catch (...) {
    // A format refuses before anything is written; the file layer's
    // reasons say what became of the file themselves.
    return Caught(kCouldNotSave, fileName, kNotChanged);
  }
  return {};
}

Result Process::ReadLive(RetroArchLink& link, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  try {
    const LiveStatus status = NesGame(link);
    snapshot->window = ReadWindow(link);
    snapshot->kind = LiveKind(status);
    snapshot->inPlace = true;
    snapshot->ramOffset = 0;
    snapshot->stamp = {};
    snapshot->contents = 0;
    snapshot->checksum = status.crc;
  } catch (...) {
    return Caught("Could not read from", LiveName(link));
  }
  return {};
}

Result Process::LoadLive(EditorFieldSet& fields, RetroArchLink& link, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  StateSnapshot read;
  Result result = ReadLive(link, &read);
  if (result) ShowValues(fields, std::move(read), snapshot);
  return result;
}

Result Process::SaveLive(const EditorFieldSet& fields, RetroArchLink& link, FieldSelection selected,
                         const StateSnapshot* loaded, StateSnapshot* saved) {
  BusyScope busy(busy_);
  try {
    const std::vector<Write> writes = PlanSave(fields, selected);
    const LiveStatus status = NesGame(link);
    if (loaded && (loaded->kind != LiveKind(status) || loaded->checksum != status.crc))
      throw LiveError("RetroArch now runs \"" + status.content + "\"" +
                      (loaded->kind == LiveKind(status) ? " (another game of that name: its checksum is " + status.crc +
                                                              ", not " + loaded->checksum + ")"
                                                        : std::string()) +
                      ", not the game whose values were loaded; nothing was written. Connect again");
    Bytes held = ReadWindow(link);
    // Looked at again right before the writes and after them: RetroArch
    // may have started another game of the same name meanwhile.
    CheckSameGame(NesGame(link), status, "nothing was written. Connect again");
    const char* const check = "Check with \"orlen2-state show --retroarch\" or Connect again";
    // Once anything is sent, silence no longer means nothing was written.
    const auto sent = [check](const LiveError& error) {
      return LiveError(std::string("Some values may already be written (") + error.what() + "). " + check);
    };
    try {
      WriteRuns(link, held, writes);
    } catch (const LiveError& error) {
      throw sent(error);
    }
    const auto readBack = [&link] {
      try {
        return ReadWindow(link);
      } catch (const LiveError& error) {
        throw LiveError(std::string("The values were sent and may already be written, but reading them back "
                                    "failed (") +
                        error.what() + "). Check with \"orlen2-state show --retroarch\" or Connect again");
      }
    };
    // Datagrams may be lost: what did not take is written once more.
    held = readBack();
    if (!NotTaken(held, writes).empty()) {
      try {
        WriteRuns(link, held, writes);
      } catch (const LiveError& error) {
        throw sent(error);
      }
      held = readBack();
    }
    const std::vector<Write> missing = NotTaken(held, writes);
    if (!missing.empty()) {
      std::string which;
      for (const Write& write : missing) {
        char text[40];
        std::snprintf(text, sizeof text, "%s$%04X holds %u, not %u", which.empty() ? "" : ", ",
                      static_cast<unsigned>(write.address), static_cast<unsigned>(held[write.address - kWindowFirst]),
                      static_cast<unsigned>(write.value));
        which += text;
      }
      throw LiveError("Some values did not take (" + which +
                      "): the game may have changed them, or RetroArch did not write them");
    }
    LiveStatus now;
    try {
      now = NesGame(link);
    } catch (const LiveError& error) {
      throw sent(error);
    }
    CheckSameGame(now, status, std::string("the values may have been written into it. ") + check);
    if (saved) *saved = {LiveKind(status), true, 0, {}, std::move(held), status.crc};
  } catch (...) {
    return Caught("Could not write to", LiveName(link));
  }
  return {};
}

} // namespace orlen2
