/*
 * Shared steps of Process's procedures: PlanSave converts the editor's fields into byte writes in
 * kSaveOrder, ShowValues fills the fields from a read snapshot in kLoadOrder, and Caught maps the
 * exception being handled to a Failure.
 */
#include "state/procedure_steps.h"

#include "formats/format.h"
#include "platform/conversions.h"
#include "platform/write_lease.h"
#include "state/field_map.h"

namespace orlen2::steps {

std::vector<Write> PlanSave(const EditorFieldSet& fields, FieldSelection selected) {
  std::vector<Write> writes;
  for (const int index : kSaveOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    switch (entry.kind) {
    case EntryKind::Field: {
      // Unselected fields plan no write, so their bytes are left as the state holds them.
      if (!selected.test(static_cast<std::size_t>(entry.field))) break;
      const std::string text = fields.FieldText(entry.field);
      const auto byte = ToByte(NumericValue(text));
      // Any text that does not convert to a byte refuses the whole save before anything is
      // written; the label's last character, its colon, is cut from the message.
      if (!byte)
        throw Refused(std::string(entry.label.substr(0, entry.label.size() - 1)) + " holds \"" + text +
                      "\", which is not a value from 0 to 255; nothing was saved");
      writes.push_back({entry.address, *byte});
      break;
    }
    case EntryKind::Run:
      // A toggle read as off plans no write, so turning it off never clears bytes already set.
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

void ShowValues(EditorFieldSet& fields, StateSnapshot read, StateSnapshot* snapshot) {
  for (const int index : kLoadOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    fields.SetFieldText(entry.field, NumberText(read.At(entry.address)));
  }
  if (snapshot) *snapshot = std::move(read);
}

Notice NotKeptNotice(const std::string& fileName, const std::string& why) {
  return {fileName, "The state as it was could not be kept in the history (" + why +
                        "), so it was saved without it: this save cannot be taken back"};
}

Failure Caught(const std::string& action, const std::string& name, Fate afterFormat) {
  try {
    // Rethrows the exception in flight so the handlers below sort it; they are tried in order, and
    // the first that matches wins.
    throw;
  } catch (const UnguardedFile& error) {
    return {action, name, error.Reason(), true, error.FileFate()};
  } catch (const FileError& error) {
    return {action, name, error.Reason(), false, error.FileFate()};
  } catch (const FormatError& error) {
    return {action, name, error.what(), false, afterFormat};
  } catch (const Refused& error) {
    return {action, name, error.what(), false, error.FileFate()};
  } catch (const std::exception& error) {
    return {action, name, error.what()}; // the link's, a refusal, out of memory
  } catch (...) {
    return {action, name, "An unknown failure"};
  }
}

} // namespace orlen2::steps
