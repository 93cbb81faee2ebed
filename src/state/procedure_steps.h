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

struct Write {
  std::uint16_t address;
  std::uint8_t value;
};

// A read or save refused before it touched anything: its reason, and what
// became of the file where the reason does not say it.
class Refused : public std::runtime_error {
public:
  explicit Refused(const std::string& reason, Fate fate = Fate::Told) : std::runtime_error(reason), fate_(fate) {}
  Fate FileFate() const { return fate_; }

private:
  Fate fate_;
};

// The writes a save makes, in save order; Refused when a value is no byte.
// Every field is converted here, before the file is opened.
std::vector<Write> PlanSave(const EditorFieldSet& fields, FieldSelection selected);

// Every byte is in: now set the fields, each running its change handling.
void ShowValues(EditorFieldSet& fields, StateSnapshot read, StateSnapshot* snapshot);

// What a save tells the player when the state it replaced could not be
// kept in the history (`why`): it went on without it.
Notice NotKeptNotice(const std::string& fileName, const std::string& why);

// The failure being handled, as the user is told it: the one place where
// what the file layer, a format, the link or a refusal threw becomes a
// Failure. A format gives its reason alone; `afterFormat` is what became
// of the file. Call it only from a catch block.
Failure Caught(const std::string& action, const std::string& name, Fate afterFormat = Fate::Told);

} // namespace orlen2::steps
