#include "process.h"

#include "conversions.h"
#include "format.h"

#include <algorithm>
#include <vector>

namespace orlen2 {
namespace {

const char* const kTooShort = "The file is too short to be an Orlen 2 save state";
const char* const kMoved =
    "The file has changed since it was opened: its save-state data is no longer where it was. Open it again";

// A file up to this size is read whole at once: the head that recognition
// needs and the RAM of any format come with the same read. A larger file
// costs a read of its head and one of the RAM it needs.
constexpr std::uint64_t kReadWhole = 1u << 20;
// Real save states of every container format are well under a megabyte.
constexpr std::uint64_t kLargestContainer = 64u << 20;

struct Write {
  std::uint16_t address;
  std::uint8_t value;
};

// The writes a save makes, in save order, or the reason it is refused.
// Every field is converted here, before the file is opened.
std::vector<Write> PlanSave(const EditorFieldSet& fields, FieldSelection selected, std::string* refusal) {
  std::vector<Write> writes;
  for (const int index : kSaveOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    switch (entry.kind) {
    case EntryKind::Field: {
      if (!selected.test(static_cast<std::size_t>(entry.field))) break;
      const std::string text = fields.FieldText(entry.field);
      const auto byte = ToByte(NumericValue(text));
      if (!byte) {
        *refusal = std::string(entry.label.substr(0, entry.label.size() - 1)) + " holds \"" + text +
                   "\", which is not a value from 0 to 255; nothing was saved";
        return {};
      }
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

Examined Examine(BinaryFile& file) {
  const std::uint64_t size = file.Size();
  Examined examined;
  examined.data = file.ReadAt(0, static_cast<std::size_t>(size <= kReadWhole ? size : kHeadLength));
  examined.format = &Recognise(examined.data, size);
  try {
    if (examined.format->NeedsWholeFile() && examined.data.size() < size) {
      if (size > kLargestContainer)
        throw FormatError("The file is too large to be " + std::string(examined.format->Name()) + " save state");
      examined.data = file.ReadAt(0, static_cast<std::size_t>(size));
    }
    examined.located = examined.format->Locate(examined.data, size);
  } catch (const FormatError& error) {
    throw FileError(file.Path(), error.what());
  }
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

} // namespace

bool StateSnapshot::Holds(const MapEntry& entry) const {
  if (entry.address + entry.width > kWindowFirst + window.size()) return false;
  for (std::uint16_t i = 0; i < entry.width; ++i)
    if (At(static_cast<std::uint16_t>(entry.address + i)) != entry.value) return false;
  return true;
}

bool Process::ReadState(const std::string& fileName, StateSnapshot* snapshot) {
  BusyScope busy(busy_);
  return Read(fileName, snapshot);
}

std::optional<StateSnapshot> Process::Look(const std::string& fileName) {
  StateSnapshot snapshot;
  if (!Read(fileName, &snapshot, false)) return std::nullopt;
  return snapshot;
}

bool Process::Read(const std::string& fileName, StateSnapshot* snapshot, bool report) {
  try {
    // Read only: a read-only save state can still be looked at.
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadOnly);
    const Examined examined = Examine(file);
    if (!HoldsAddress(examined.located, kLastLoadAddress)) throw FileError(fileName, kTooShort);
    snapshot->window = RamBytes(file, examined, kWindowFirst, kWindowEnd);
    snapshot->format = examined.located.description;
    snapshot->inPlace = examined.located.inPlace;
    snapshot->ramOffset = examined.located.ramOffset;
    snapshot->stamp = file.Stamp();
    file.CloseFile();
  } catch (const FileError& error) {
    if (report) reporter_.ReportFailure({"Could not open", fileName, error.Reason()});
    return false;
  }
  return true;
}

bool Process::LoadState(EditorFieldSet& fields, const std::string& fileName, StateSnapshot* snapshot) {
  if (fileName.empty()) return true; // only the empty text; a blank is a name
  BusyScope busy(busy_);
  StateSnapshot read;
  if (!Read(fileName, &read)) return false;
  // Every byte is in: now set the fields, each running its change handling.
  for (const int index : kLoadOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    fields.SetFieldText(entry.field, NumberText(read.At(entry.address)));
  }
  if (snapshot) *snapshot = std::move(read);
  return true;
}

bool Process::SaveState(const EditorFieldSet& fields, const std::string& fileName, FieldSelection selected,
                        const StateSnapshot* loaded) {
  if (fileName.empty()) return true;
  BusyScope busy(busy_);
  std::string refusal;
  const std::vector<Write> writes = PlanSave(fields, selected, &refusal);
  if (!refusal.empty()) {
    reporter_.ReportFailure({"Could not save", fileName, refusal});
    return false;
  }

  try {
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadWrite, faults_);
    Examined examined = Examine(file);
    const Located& located = examined.located;
    if (loaded && (loaded->format != located.description || loaded->inPlace != located.inPlace ||
                   loaded->ramOffset != located.ramOffset))
      throw FileError(fileName, kMoved);
    // What cannot be loaded is no save state to write into either; and a
    // save never lengthens a file. Both are refused before anything is written.
    if (!HoldsAddress(located, kLastLoadAddress)) throw FileError(fileName, kTooShort);
    std::uint16_t first = kWindowEnd;
    std::uint16_t end = kWindowFirst;
    for (const Write& write : writes) {
      if (!HoldsAddress(located, write.address)) throw FileError(fileName, kTooShort);
      first = std::min(first, write.address);
      end = std::max(end, static_cast<std::uint16_t>(write.address + 1));
    }
    if (writes.empty()) {
      file.CloseFile();
      return true;
    }

    if (located.inPlace) {
      // One write of the span from the first byte changed to the last, the
      // bytes between written back as they are: the span lies within one
      // disk sector, so a kill or power cut leaves the old state or the new.
      const Bytes old = RamBytes(file, examined, first, end);
      Bytes span = old;
      for (const Write& write : writes) span[write.address - first] = write.value;
      const std::uint64_t offset = located.ramOffset + first;
      bool flushed = false;
      try {
        file.WriteAt(offset, span);
        file.Flush();
        flushed = true;
        file.CloseFile();
      } catch (const FileError&) {
        // Put the old bytes back: through this handle, or through a new one
        // once the close itself has failed. Best effort: the save is
        // reported as failed whatever happens here.
        try {
          if (flushed) {
            BinaryFile again = OpenBinaryFile(fileName, FileAccess::ReadWrite);
            again.WriteAt(offset, old);
            again.Flush();
          } else {
            file.WriteAt(offset, old);
            file.Flush();
          }
        } catch (const FileError&) {
        }
        throw;
      }
      return true;
    }

    // Encoded: build the whole file anew, and make sure it reads back as
    // this format with exactly the planned RAM before it replaces the old.
    Bytes decoded = std::move(examined.located.decoded); // the state's own copy is not needed again
    for (const Write& write : writes) decoded[located.ramOffset + write.address] = write.value;
    Bytes rebuilt;
    try {
      rebuilt = examined.format->Encode(examined.data, decoded);
      const Located check = examined.format->Locate(rebuilt, rebuilt.size());
      if (check.description != located.description || check.decoded != decoded)
        throw FormatError("The rebuilt state did not read back as written; it was not saved");
    } catch (const FormatError& error) {
      throw FileError(fileName, error.what());
    }
    file.CloseFile();
    ReplaceFile(fileName, rebuilt, faults_);
  } catch (const FileError& error) {
    reporter_.ReportFailure({"Could not save", fileName, error.Reason()});
    return false;
  }
  return true;
}

} // namespace orlen2
