// Moving values between a save-state file and the editor's fields.
#pragma once

#include "binary_file.h"
#include "busy_cursor.h"
#include "failure.h"
#include "field_set.h"

#include <bitset>
#include <string>

namespace orlen2 {

// Which numeric fields a save writes: the editor writes all eight, the
// command-line tool only those it was given.
using FieldSelection = std::bitset<kNumericFieldCount>;

class Process {
public:
  Process(BusyCursor& busy, FailureReporter& reporter) : busy_(busy), reporter_(reporter) {}

  // Reads the eight field bytes of `fileName` into `fields`. All or nothing:
  // the fields are set only when every byte was read. The empty name does
  // nothing at all. Returns false after reporting a failure.
  bool LoadState(EditorFieldSet& fields, const std::string& fileName);

  // Writes `fields` back into `fileName`, in place: the selected field
  // bytes (all eight unless told otherwise), the runs whose toggles read ON
  // and the Thrust marker when checked. Every value and position is checked
  // before the first write, and a failure after it puts the old bytes back.
  // The empty name does nothing. Returns false after reporting a failure.
  bool SaveState(const EditorFieldSet& fields, const std::string& fileName,
                 FieldSelection selected = FieldSelection().set());

  // Test seam: the faults the next files opened for saving will show.
  void SetFileFaultsForTesting(const FileFaults& faults) { faults_ = faults; }

private:
  BusyCursor& busy_;
  FailureReporter& reporter_;
  FileFaults faults_;
};

} // namespace orlen2
