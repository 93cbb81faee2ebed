#include "process.h"

#include "conversions.h"

#include <array>
#include <vector>

namespace orlen2 {
namespace {

const char* const kTooShort = "The file is too short to be an Orlen 2 save state";

struct Write {
  std::uint32_t position;
  std::uint8_t value;
  std::uint8_t old = 0;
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
      writes.push_back({entry.position, *byte});
      break;
    }
    case EntryKind::Run:
      if (ReadsOn(fields.ToggleCaption(entry.toggle)))
        for (std::uint32_t i = 0; i < entry.width; ++i) writes.push_back({entry.position + i, entry.value});
      break;
    case EntryKind::Marker:
      if (fields.ThrustState() == 1) writes.push_back({entry.position, entry.value});
      break;
    }
  }
  return writes;
}

// Best effort: puts back the bytes the first `count` writes replaced.
void PutBack(BinaryFile& file, const std::vector<Write>& writes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      file.WriteByteAt(writes[i].position, writes[i].old);
    } catch (const FileError&) {
      // Keep going: every byte put back is one byte less lost.
    }
  }
  try {
    file.Flush();
  } catch (const FileError&) {
  }
}

} // namespace

bool Process::LoadState(EditorFieldSet& fields, const std::string& fileName) {
  if (fileName.empty()) return true; // only the empty text; a blank is a name
  BusyScope busy(busy_);
  std::array<std::uint8_t, kLoadOrder.size()> bytes{};
  try {
    // Read only: a read-only save state can still be looked at.
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadOnly);
    if (file.Size() < kLastLoadPosition) throw FileError(fileName, kTooShort);
    for (std::size_t i = 0; i < kLoadOrder.size(); ++i)
      bytes[i] = file.ReadByteAt(kFieldMap[static_cast<std::size_t>(kLoadOrder[i])].position);
    file.CloseFile();
  } catch (const FileError& error) {
    reporter_.ReportFailure({"Could not open", fileName, error.Reason()});
    return false;
  }
  // Every byte is in: now set the fields, each running its change handling.
  for (std::size_t i = 0; i < kLoadOrder.size(); ++i)
    fields.SetFieldText(kFieldMap[static_cast<std::size_t>(kLoadOrder[i])].field, NumberText(bytes[i]));
  return true;
}

bool Process::SaveState(const EditorFieldSet& fields, const std::string& fileName, FieldSelection selected) {
  if (fileName.empty()) return true;
  BusyScope busy(busy_);
  std::string refusal;
  std::vector<Write> writes = PlanSave(fields, selected, &refusal);
  if (!refusal.empty()) {
    reporter_.ReportFailure({"Could not save", fileName, refusal});
    return false;
  }

  std::size_t written = 0;
  bool flushed = false;
  try {
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadWrite, faults_);
    try {
      // What cannot be loaded is no save state to write into either; and
      // save never lengthens a file. Both are refused before the first write.
      if (file.Size() < kLastLoadPosition) throw FileError(fileName, kTooShort);
      for (Write& write : writes) {
        if (write.position > file.Size()) throw FileError(fileName, kTooShort);
        write.old = file.ReadByteAt(write.position);
      }
      for (const Write& write : writes) {
        file.WriteByteAt(write.position, write.value);
        ++written;
      }
      file.Flush();
      flushed = true;
      file.CloseFile();
    } catch (const FileError&) {
      // Still open unless the close itself failed: put the old bytes back
      // through this handle, or through a new one after a failed close.
      if (written > 0) {
        if (flushed) {
          try {
            BinaryFile again = OpenBinaryFile(fileName, FileAccess::ReadWrite);
            PutBack(again, writes, written);
          } catch (const FileError&) {
          }
        } else {
          PutBack(file, writes, written);
        }
      }
      throw;
    }
  } catch (const FileError& error) {
    reporter_.ReportFailure({"Could not save", fileName, error.Reason()});
    return false;
  }
  return true;
}

} // namespace orlen2
