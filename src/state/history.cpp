/*
 * Reads what a saved state holds and how its history reads: StateValues::Of takes each numeric
 * field and the three toggles from a RAM window starting at kWindowFirst, RamWindowOf cuts that
 * window from a state file through its recognised format, and Differences turns two value sets
 * into lines. UndoTarget picks the version an undo restores.
 */
#include "state/history.h"

#include "formats/format.h"

#include <algorithm>

namespace orlen2 {

namespace {

// The field's caption without its colon: "Lives", "# of Life Potions".
std::string Caption(const MapEntry& entry) {
  std::string caption(entry.label);
  if (!caption.empty() && caption.back() == ':') caption.pop_back();
  return caption;
}

// True only when all width bytes from the entry's address equal its value; an entry reaching past
// the window's end reads as not held.
bool Holds(const Bytes& window, const MapEntry& entry) {
  if (entry.address + entry.width > kWindowFirst + window.size()) return false;
  for (std::uint16_t i = 0; i < entry.width; ++i)
    if (window[entry.address - kWindowFirst + i] != entry.value) return false;
  return true;
}

} // namespace

StateValues StateValues::Of(const Bytes& window) {
  StateValues values;
  for (const NumericField field : kNumericFields) {
    const std::size_t at = EntryOf(field).address - kWindowFirst;
    // A field past the window's end is -1, which Differences shows as none.
    values.numbers[static_cast<std::size_t>(field)] = at < window.size() ? window[at] : -1;
  }
  values.spells = Holds(window, EntryOf(Toggle::Spells));
  values.items = Holds(window, EntryOf(Toggle::Items));
  values.thrust = Holds(window, ThrustEntry());
  return values;
}

std::optional<Bytes> RamWindowOf(const Bytes& bytes, const std::string& fileName) {
  try {
    const Located located = Recognise(bytes, bytes.size(), fileName).Locate(bytes, bytes.size());
    // Any recognition or locating failure, or RAM ending at or before kLastLoadAddress, gives
    // nothing; otherwise the window runs from kWindowFirst to kWindowEnd, cut short where the RAM
    // ends.
    if (located.ramLength <= kLastLoadAddress) return std::nullopt;
    const Bytes& source = located.inPlace ? bytes : located.decoded;
    const std::uint64_t first = located.ramOffset + kWindowFirst;
    const std::uint64_t end = located.ramOffset + std::min<std::uint64_t>(located.ramLength, kWindowEnd);
    if (end > source.size()) return std::nullopt;
    return Bytes(source.begin() + static_cast<std::ptrdiff_t>(first),
                 source.begin() + static_cast<std::ptrdiff_t>(end));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> Differences(const StateValues& then, const StateValues& now) {
  std::vector<std::string> lines;
  const auto number = [](int value) { return value < 0 ? std::string("none") : std::to_string(value); };
  for (const NumericField field : kNumericFields) {
    const std::size_t i = static_cast<std::size_t>(field);
    if (then.numbers[i] != now.numbers[i])
      lines.push_back(Caption(EntryOf(field)) + " " + number(then.numbers[i]) + " \u2192 " + number(now.numbers[i]));
  }
  const auto toggle = [&lines](const char* name, bool a, bool b) {
    if (a != b) lines.push_back(std::string(name) + (a ? " on \u2192 off" : " off \u2192 on"));
  };
  toggle("all spells", then.spells, now.spells);
  toggle("all items", then.items, now.items);
  toggle("Thrust", then.thrust, now.thrust);
  return lines;
}

// Known savers get set words, an empty name reads as unknown, and any other name is shown as it
// is.
std::string SaverWords(const std::string& by) {
  if (by == "editor") return "the editor";
  if (by == "orlen2-state") return "orlen2-state";
  if (by == "page") return "the page";
  if (by == "undo") return "an undo";
  return by.empty() ? "an unknown program" : by;
}

std::optional<std::size_t> UndoTarget(const std::vector<Version>& versions) {
  if (versions.empty()) return std::nullopt;
  // Versions an undo replaced are the saves it went back over: skipped,
  // back to the one before the version that undo brought back.
  std::size_t from = 0;
  // After an undo, the search starts past the version it brought back: newest first undo (undoes
  // b), a, b, c puts b at index 2, so the search starts at 3 and gives c unless c is itself an
  // undo.
  if (versions[0].entry.by == "undo") {
    std::size_t brought = 0;
    while (brought < versions.size() && versions[brought].entry.id != versions[0].entry.undoes) ++brought;
    if (brought == versions.size()) return std::nullopt; // dropped by the limits
    from = brought + 1;
  }
  for (std::size_t i = from; i < versions.size(); ++i)
    if (versions[i].entry.by != "undo") return i;
  return std::nullopt;
}

} // namespace orlen2
