// Where an Orlen 2 save state keeps the values the editor shows.
//
// This is all the program knows of the file: eleven entries between
// positions 9985 and 10135 (1-based; position p is the byte at offset p - 1).
// Load reads the eight one-byte fields; save writes them back and, when
// asked, two runs of eight flag bytes and the Thrust marker. No other byte
// of the file is ever read or written. The editor window, the load and save
// procedures and the command-line tool all walk this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orlen2 {

// The eight numeric fields, named after the editor's text boxes.
enum class NumericField { Liv, Magic, Life, Sword, MagicLevel, LifeLevel, LifeCont, MagicCont };
inline constexpr int kNumericFieldCount = 8;

// The two toggles and their runs of flag bytes.
enum class Toggle { Spells, Items };

enum class EntryKind {
  Field,  // one byte: the field's value, read by load, always written by save
  Run,    // eight bytes of 1, written when the toggle reads ON, never read
  Marker, // one byte of 20, written when Thrust is checked, never read
};

struct MapEntry {
  EntryKind kind;
  std::uint32_t position; // first 1-based position
  std::uint32_t width;    // bytes, one position each
  NumericField field;     // for Field entries
  Toggle toggle;          // for Run entries
  std::uint8_t value;     // the byte a Run or Marker writes
  std::string_view name;  // the editor control that holds it
  std::string_view label; // the caption beside it in the editor
  int maximum;            // highest value the editor lets stand; -1: none
  int lengthLimit;        // characters a user may type into the box
};

inline constexpr std::uint8_t kRunByte = 1;
inline constexpr std::uint8_t kThrustByte = 20; // 0x14

// In order of position; the comments give the 0-based offsets of hex dumps.
// clang-format off
inline constexpr std::array<MapEntry, 11> kFieldMap{{
  // kind            position width field                    toggle          value        name             label                    max  limit
  {EntryKind::Field,  9985,   1, NumericField::Liv,        {},             0,           "txtLiv",        "Lives:",                 -1, 1}, // 0x2700
  {EntryKind::Field,  10100,  1, NumericField::Magic,      {},             0,           "txtMagic",      "Magic:",                255, 3}, // 0x2773
  {EntryKind::Field,  10101,  1, NumericField::Life,       {},             0,           "txtLife",       "Life:",                 255, 3}, // 0x2774
  {EntryKind::Field,  10104,  1, NumericField::Sword,      {},             0,           "txtSword",      "Sword Level:",            8, 1}, // 0x2777
  {EntryKind::Field,  10105,  1, NumericField::MagicLevel, {},             0,           "txtMagicLevel", "Magic Level:",            8, 1}, // 0x2778
  {EntryKind::Field,  10106,  1, NumericField::LifeLevel,  {},             0,           "txtLifeLevel",  "Life Level:",             8, 1}, // 0x2779
  {EntryKind::Run,    10108,  8, {},                       Toggle::Spells, kRunByte,    "cmdSpells",     "",                       -1, 0}, // 0x277B..0x2782
  {EntryKind::Field,  10116,  1, NumericField::LifeCont,   {},             0,           "txtLifeCont",   "# of Life Potions:",      8, 1}, // 0x2783
  {EntryKind::Field,  10117,  1, NumericField::MagicCont,  {},             0,           "txtMagicCont",  "# of Magic Containers:",  8, 1}, // 0x2784
  {EntryKind::Run,    10118,  8, {},                       Toggle::Items,  kRunByte,    "cmdItems",      "",                       -1, 0}, // 0x2785..0x278C
  {EntryKind::Marker, 10135,  1, {},                       {},             kThrustByte, "chkT",          "Thrust",                 -1, 0}, // 0x2796
}};
// clang-format on

// Indexes into kFieldMap. Load reads the fields in order of position; save
// writes the two runs before the two fields that lie between them.
inline constexpr std::array<int, 8> kLoadOrder{0, 1, 2, 3, 4, 5, 7, 8};
inline constexpr std::array<int, 11> kSaveOrder{0, 1, 2, 3, 4, 5, 6, 9, 7, 8, 10};

// The last position a load reads: a shorter file is no save state.
inline constexpr std::uint32_t kLastLoadPosition = 10117;

// The entry of a numeric field.
constexpr const MapEntry& EntryOf(NumericField field) {
  for (const MapEntry& entry : kFieldMap)
    if (entry.kind == EntryKind::Field && entry.field == field) return entry;
  return kFieldMap[0]; // unreachable: every field has an entry
}

// The run entry of a toggle.
constexpr const MapEntry& EntryOf(Toggle toggle) {
  for (const MapEntry& entry : kFieldMap)
    if (entry.kind == EntryKind::Run && entry.toggle == toggle) return entry;
  return kFieldMap[6]; // unreachable
}

// The marker entry.
constexpr const MapEntry& ThrustEntry() { return kFieldMap[10]; }

} // namespace orlen2
