// Where Orlen 2 keeps the values the editor shows: bytes of the NES's CPU
// RAM ($0000-$07FF), which every emulator keeps in its save states.
//
// This is all the program knows of the game: eleven entries between $0700
// and $0796. Load reads the eight one-byte fields; save writes them back
// and, when asked, two runs of eight flag bytes and the Thrust marker. No
// other byte of the state is ever changed. Where the RAM lies in a file is
// the formats' business (a Nesticle state keeps $0000 at offset 0x2000, so
// lives at $0700 are the byte at offset 0x2700). The editor window, the
// load and save procedures and the command-line tool all walk this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orlen2 {

// The eight numeric fields, in the order the command-line tool shows them.
enum class NumericField { Lives, Life, Magic, Sword, LifeLevel, MagicLevel, LifePotions, MagicContainers };
inline constexpr int kNumericFieldCount = 8;
inline constexpr std::array<NumericField, kNumericFieldCount> kNumericFields{
    NumericField::Lives,     NumericField::Life,       NumericField::Magic,       NumericField::Sword,
    NumericField::LifeLevel, NumericField::MagicLevel, NumericField::LifePotions, NumericField::MagicContainers};

// The two toggles and their runs of flag bytes.
enum class Toggle { Spells, Items };

enum class EntryKind {
  Field,  // one byte: the field's value, read by load, always written by save
  Run,    // eight bytes of 1, written when the toggle reads ON, never read
  Marker, // one byte of 20, written when Thrust is checked, never read
};

struct MapEntry {
  EntryKind kind;
  std::uint16_t address;   // first CPU RAM address
  std::uint16_t width;     // bytes, one address each
  NumericField field;      // for Field entries
  Toggle toggle;           // for Run entries
  std::uint8_t value;      // the byte a Run or Marker writes
  std::string_view name;   // the editor control that holds it
  std::string_view label;  // the caption beside it in the editor
  std::string_view option; // orlen2-state's option that sets it, after "--"
  std::string_view key;    // and its key in the tool's JSON
  int maximum;             // highest value the editor lets stand; -1: none
  int lengthLimit;         // characters a user may type into the box
};

inline constexpr std::uint8_t kRunByte = 1;
inline constexpr std::uint8_t kThrustByte = 20; // 0x14

// In order of address; the comments give the Nesticle file offsets of hex dumps.
// clang-format off
inline constexpr std::array<MapEntry, 11> kFieldMap{{
  // kind             address width field                          toggle          value        name             label                     option              key                  max limit
  {EntryKind::Field,  0x0700, 1, NumericField::Lives,           {},             0,           "txtLiv",        "Lives:",                 "lives",            "lives",             -1, 1}, // 0x2700
  {EntryKind::Field,  0x0773, 1, NumericField::Magic,           {},             0,           "txtMagic",      "Magic:",                 "magic",            "magic",            255, 3}, // 0x2773
  {EntryKind::Field,  0x0774, 1, NumericField::Life,            {},             0,           "txtLife",       "Life:",                  "life",             "life",             255, 3}, // 0x2774
  {EntryKind::Field,  0x0777, 1, NumericField::Sword,           {},             0,           "txtSword",      "Sword Level:",           "sword",            "sword_level",        8, 1}, // 0x2777
  {EntryKind::Field,  0x0778, 1, NumericField::MagicLevel,      {},             0,           "txtMagicLevel", "Magic Level:",           "magic-level",      "magic_level",        8, 1}, // 0x2778
  {EntryKind::Field,  0x0779, 1, NumericField::LifeLevel,       {},             0,           "txtLifeLevel",  "Life Level:",            "life-level",       "life_level",         8, 1}, // 0x2779
  {EntryKind::Run,    0x077B, 8, {},                            Toggle::Spells, kRunByte,    "cmdSpells",     "",                       "all-spells",       "all_spells",        -1, 0}, // 0x277B..0x2782
  {EntryKind::Field,  0x0783, 1, NumericField::LifePotions,     {},             0,           "txtLifeCont",   "# of Life Potions:",     "life-potions",     "life_potions",       8, 1}, // 0x2783
  {EntryKind::Field,  0x0784, 1, NumericField::MagicContainers, {},             0,           "txtMagicCont",  "# of Magic Containers:", "magic-containers", "magic_containers",   8, 1}, // 0x2784
  {EntryKind::Run,    0x0785, 8, {},                            Toggle::Items,  kRunByte,    "cmdItems",      "",                       "all-items",        "all_items",         -1, 0}, // 0x2785..0x278C
  {EntryKind::Marker, 0x0796, 1, {},                            {},             kThrustByte, "chkT",          "Thrust",                 "thrust",           "thrust",            -1, 0}, // 0x2796
}};
// clang-format on

// Indexes into kFieldMap. Load reads the fields in order of address; save
// writes the two runs before the two fields that lie between them.
inline constexpr std::array<int, 8> kLoadOrder{0, 1, 2, 3, 4, 5, 7, 8};
inline constexpr std::array<int, 11> kSaveOrder{0, 1, 2, 3, 4, 5, 6, 9, 7, 8, 10};

// The last address a load reads: a state without it is no save state.
inline constexpr std::uint16_t kLastLoadAddress = 0x0784;

// The part of CPU RAM the map covers, from lives to the Thrust marker: a
// load remembers it, a save changes bytes within it only.
inline constexpr std::uint16_t kWindowFirst = 0x0700;
inline constexpr std::uint16_t kWindowEnd = 0x0797; // one past the marker

// The entry of a numeric field.
constexpr const MapEntry& EntryOf(NumericField field) {
  std::size_t i = 0;
  while (i + 1 < kFieldMap.size() && !(kFieldMap[i].kind == EntryKind::Field && kFieldMap[i].field == field)) ++i;
  return kFieldMap[i];
}

// The run entry of a toggle.
constexpr const MapEntry& EntryOf(Toggle toggle) {
  std::size_t i = 0;
  while (i + 1 < kFieldMap.size() && !(kFieldMap[i].kind == EntryKind::Run && kFieldMap[i].toggle == toggle)) ++i;
  return kFieldMap[i];
}

// The Thrust marker's entry.
constexpr const MapEntry& ThrustEntry() {
  std::size_t i = 0;
  while (i + 1 < kFieldMap.size() && kFieldMap[i].kind != EntryKind::Marker) ++i;
  return kFieldMap[i];
}

// The table and its two orders must agree; a slip here fails the build.
namespace map_checks {
constexpr bool LoadOrderIsTheFieldsByAddress() {
  std::uint16_t last = 0;
  for (const int index : kLoadOrder) {
    const MapEntry& entry = kFieldMap[static_cast<std::size_t>(index)];
    if (entry.kind != EntryKind::Field || entry.address <= last) return false;
    last = entry.address;
  }
  return last == kLastLoadAddress;
}
constexpr bool EveryEntryIsInTheWindow() {
  for (const MapEntry& entry : kFieldMap)
    if (entry.address < kWindowFirst || entry.address + entry.width > kWindowEnd) return false;
  return kFieldMap.back().address + kFieldMap.back().width == kWindowEnd;
}
constexpr bool SaveOrderNamesEveryEntryOnce() {
  std::array<int, kFieldMap.size()> seen{};
  for (const int index : kSaveOrder) ++seen[static_cast<std::size_t>(index)];
  for (const int count : seen)
    if (count != 1) return false;
  return true;
}
constexpr bool EveryFieldHasItsEntry() {
  for (int f = 0; f < kNumericFieldCount; ++f)
    if (EntryOf(static_cast<NumericField>(f)).field != static_cast<NumericField>(f) ||
        EntryOf(static_cast<NumericField>(f)).kind != EntryKind::Field)
      return false;
  return EntryOf(Toggle::Spells).kind == EntryKind::Run && EntryOf(Toggle::Items).kind == EntryKind::Run &&
         ThrustEntry().kind == EntryKind::Marker;
}
static_assert(LoadOrderIsTheFieldsByAddress(), "load reads the eight fields in order of address");
static_assert(EveryEntryIsInTheWindow(), "the window runs from the first entry to the last");
static_assert(SaveOrderNamesEveryEntryOnce(), "save writes every entry of the map once");
static_assert(EveryFieldHasItsEntry(), "every field, run and the marker has its entry");
} // namespace map_checks

} // namespace orlen2
