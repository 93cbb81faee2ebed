// The browser page's way into the core. The page puts the state a player
// chose into emscripten's in-memory file system and calls these functions
// with its name; they open and save it through Process, exactly as the
// desktop editor does its files (recognition, every check before a write,
// the read-back of a re-encoded state, the replace), and the page then
// takes the saved bytes out of that file system again. Each call answers
// with one JSON object, which stays valid until the next call.
#include "formats/codec.h"
#include "formats/extensions.h"
#include "platform/conversions.h"
#include "platform/failure.h"
#include "state/field_map.h"
#include "state/field_set.h"
#include "state/process.h"
#include "web/json_answer.h"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace orlen2;
using web::JsonList;
using web::JsonObject;
using web::Quoted;

// The page has no pointer of its own to switch: it greys its buttons while
// a call runs, and a call returns before the page draws again.
class NoBusyIndicator : public BusyIndicator {
public:
  void SetBusy(bool) override {}
};

NoBusyIndicator busy;
Process process(busy);
TextFieldSet fields;
std::optional<StateSnapshot> loaded; // what the last Open or Save found
std::string answer;                  // the last call's JSON

const char* Answer(std::string json) {
  answer = std::move(json);
  return answer.c_str();
}

const char* Failed(const Failure& failure) {
  return Answer(JsonObject().Add("ok", false).Add("message", failure.Message()).Add("reason", failure.Told()).Text());
}

// A box's text once the window's change handling has run: a value above
// the field's highest becomes that value ("300" in Life becomes "255");
// other text stays as typed. Lives has no highest value.
std::string Handled(NumericField field, const std::string& text) {
  const int maximum = EntryOf(field).maximum;
  if (maximum >= 0 && NumericValue(text) > maximum) return NumberText(maximum);
  return text;
}

bool ValidField(int field) { return field >= 0 && field < kNumericFieldCount; }

} // namespace

extern "C" {

// The window's fields, as the page lays them out: {"fields": one object
// for each NumericField, in order, with "name" (the window's control),
// "label", "maximum" (-1: none) and "length" (characters a box takes);
// "thrust": the Thrust box's caption}.
EMSCRIPTEN_KEEPALIVE const char* orlen2_fields() {
  JsonList list;
  for (const NumericField field : kNumericFields) {
    const MapEntry& entry = EntryOf(field);
    list.Raw(JsonObject()
                 .Add("name", entry.name)
                 .Add("label", entry.label)
                 .Add("maximum", entry.maximum)
                 .Add("length", entry.lengthLimit)
                 .Text());
  }
  return Answer(JsonObject().Raw("fields", list.Text()).Add("thrust", ThrustEntry().label).Text());
}

// What the box of `field` (a NumericField) shows after `text` was typed
// into it, and the number a gauge beside it draws: {"text", "value"}.
EMSCRIPTEN_KEEPALIVE const char* orlen2_edit(int field, const char* text) {
  if (!ValidField(field)) return Answer(JsonObject().Text());
  const std::string shown = Handled(static_cast<NumericField>(field), text);
  return Answer(JsonObject().Add("text", shown).Add("value", NumericValue(shown)).Text()); // not finite: null
}

// Opens the state `name` (in the current folder of the in-memory file
// system). Done: {"ok": true, "format", "values" (the eight bytes, in
// NumericField order), "texts" (the boxes' texts), "all_spells",
// "all_items", "thrust" (whether the file holds them)}. Refused: {"ok":
// false, "message", "reason"}; what was open before stays open.
EMSCRIPTEN_KEEPALIVE const char* orlen2_open(const char* name) {
  TextFieldSet read;
  StateSnapshot snapshot;
  const Result result = process.LoadState(read, name, &snapshot);
  if (!result) return Failed(result.failure());
  JsonList values, texts;
  for (const NumericField field : kNumericFields) {
    values.Raw(std::to_string(snapshot.At(EntryOf(field).address)));
    texts.Raw(Quoted(Handled(field, read.FieldText(field))));
  }
  JsonObject object;
  object.Add("ok", true)
      .Add("format", snapshot.kind.Text())
      .Raw("values", values.Text())
      .Raw("texts", texts.Text())
      .Add("all_spells", snapshot.Holds(EntryOf(Toggle::Spells)))
      .Add("all_items", snapshot.Holds(EntryOf(Toggle::Items)))
      .Add("thrust", snapshot.Holds(ThrustEntry()));
  loaded = std::move(snapshot);
  return Answer(object.Text());
}

// Whether a file of `size` bytes may be opened, asked before the page reads
// it into memory: {"ok": true}, or the refusal as above for a file past the
// largest a save state can be.
EMSCRIPTEN_KEEPALIVE const char* orlen2_may_open(const char* name, double size) {
  if (size > static_cast<double>(kLargestState))
    return Failed({kCouldNotOpen, name,
                   "the file is too large to be a save state (more than " +
                       std::to_string(kLargestState / (1024 * 1024)) + " MiB)"});
  return Answer(JsonObject().Add("ok", true).Text());
}

// A failure the page met in the browser, outside the core (reading the
// file, writing it in place), worded as the core words its own: `doing` is
// "open" or "save", `reason` the browser's. A refusal as above.
EMSCRIPTEN_KEEPALIVE const char* orlen2_failure(const char* doing, const char* name, const char* reason) {
  return Failed({std::string(doing) == "save" ? kCouldNotSave : kCouldNotOpen, name, reason});
}

// Sets the text of the box of `field` for the next save.
EMSCRIPTEN_KEEPALIVE void orlen2_set_text(int field, const char* text) {
  if (ValidField(field)) fields.SetFieldText(static_cast<NumericField>(field), text);
}

// Saves the eight boxes' texts, the runs whose toggle caption reads ON and
// the Thrust marker when `thrust` is 1, into the state `name`, as the
// editor's Save does: every value checked first, and a state whose RAM has
// moved since the Open refused. {"ok": true} or a refusal as above.
EMSCRIPTEN_KEEPALIVE const char* orlen2_save(const char* name, const char* spellsCaption, const char* itemsCaption,
                                             int thrust) {
  fields.spells = spellsCaption;
  fields.items = itemsCaption;
  fields.thrust = thrust;
  StateSnapshot saved;
  const Result result = process.SaveState(fields, name, FieldSelection().set(), loaded ? &*loaded : nullptr, &saved);
  if (!result) return Failed(result.failure());
  loaded = std::move(saved);
  return Answer(JsonObject().Add("ok", true).Text());
}

// Takes once, on a state made here, the paths a player's first open and
// save take: recognition, the in-place save and its read-back, and zlib
// both ways (the compressed states'). The browser compiles each
// WebAssembly function when it is first called; the page calls this as
// soon as it is ready, so that the compiling is done while the player is
// still choosing a file. What the page has open is not touched.
EMSCRIPTEN_KEEPALIVE void orlen2_warm_up() {
  // A state kept plainly: CPU RAM at 0x2000, then a little more.
  constexpr std::size_t kRamAt = 0x2000, kRamSize = 0x800;
  Bytes state(kRamAt + kRamSize + 0x300, 0);
  for (std::size_t i = 0; i < kRamSize; ++i) state[kRamAt + i] = static_cast<std::uint8_t>(i * 7);
  const char* const name = "/orlen2-warm-up.st0";
  // C's files, not C++ streams: those would bring their locales into the page.
  if (std::FILE* file = std::fopen(name, "wb")) {
    std::fwrite(state.data(), 1, state.size(), file);
    std::fclose(file);
  }
  NoBusyIndicator idle;
  Process warm(idle);
  TextFieldSet read;
  StateSnapshot snapshot;
  if (warm.LoadState(read, name, &snapshot)) (void)warm.SaveState(read, name, FieldSelection().set(), &snapshot);
  std::remove(name);
  const Bytes gzip = GzipEncode(state);
  (void)GzipDecode(gzip, state.size());
  const Bytes zlib = ZlibEncode(state.data(), state.size());
  (void)ZlibDecode(zlib.data(), zlib.size(), state.size());
}

// The extensions the emulators give their states, from the program's one
// name table, for the site's "Open with" list: [".fc0", ...], each once.
// Recognition goes by the content; only a Nesticle state, which has no
// header, is also known by its name.
EMSCRIPTEN_KEEPALIVE const char* orlen2_extensions() {
  JsonList list;
  for (const std::string& extension : OpenWithExtensions()) list.Raw(Quoted(extension));
  return Answer(list.Text());
}

} // extern "C"
