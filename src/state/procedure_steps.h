// The steps every procedure of Process shares: the writes a save plans
// from the fields, the fields set from what was read, and the one place
// where what a lower layer threw becomes the Failure the user is told.
#pragma once

#include "platform/failure.h"
#include "state/process.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlen2::steps {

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
std::vector<Write> PlanSave(const EditorFieldSet& fields, FieldSelection selected);

// Every byte is in: now set the fields, each running its change handling.
void ShowValues(EditorFieldSet& fields, StateSnapshot read, StateSnapshot* snapshot);

// The failure being handled, as the user is told it: the one place where
// what the file layer, a format, the link or a refusal threw becomes a
// Failure. A format gives its reason alone; `afterFormat` says what became
// of the file. Call it only from a catch block.
Failure Caught(const std::string& action, const std::string& name, const char* afterFormat = "");

} // namespace orlen2::steps
