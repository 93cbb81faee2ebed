// The values of the editor window as the load and save procedures see them.
#pragma once

#include "state/field_map.h"

#include <array>
#include <string>
#include <string_view>

namespace orlen2 {

// The editor window offers its fields through these four operations, and
// the load and save procedures use nothing else; tests use a small fake.
class EditorFieldSet {
public:
  virtual ~EditorFieldSet() = default;

  // The field's text exactly as it stands.
  virtual std::string FieldText(NumericField field) const = 0;
  // Sets the field's text; a field with change handling runs it to its end
  // before this returns.
  virtual void SetFieldText(NumericField field, const std::string& text) = 0;
  // The toggle's whole caption; its state (see ReadsOn).
  virtual std::string ToggleCaption(Toggle toggle) const = 0;
  // The Thrust check state: 0 unchecked, 1 checked; only 1 counts as checked.
  virtual int ThrustState() const = 0;
};

// A field set that is only its values, for callers without a window (the
// command-line tool, the fuzzer, the benchmark).
class TextFieldSet : public EditorFieldSet {
public:
  std::array<std::string, kNumericFieldCount> texts;
  std::string spells = "OFF"; // the toggles' captions
  std::string items = "OFF";
  int thrust = 0;

  std::string FieldText(NumericField field) const override { return texts[static_cast<std::size_t>(field)]; }
  void SetFieldText(NumericField field, const std::string& text) override {
    texts[static_cast<std::size_t>(field)] = text;
  }
  std::string ToggleCaption(Toggle toggle) const override { return toggle == Toggle::Spells ? spells : items; }
  int ThrustState() const override { return thrust; }
};

// A toggle reads ON when the last three characters of its caption are
// exactly "ON " (capital O, capital N, one blank).
constexpr bool ReadsOn(std::string_view caption) {
  return caption.size() >= 3 && caption.substr(caption.size() - 3) == "ON ";
}

} // namespace orlen2
