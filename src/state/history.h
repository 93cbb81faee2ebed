// A state's earlier versions as the player sees them: the values each held,
// what differs from the state as it is now, and which one an undo brings
// back.
#pragma once

#include "platform/history_store.h"
#include "state/field_map.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orlen2 {

// The values a state holds, as the tool's show gives them.
struct StateValues {
  std::array<int, kNumericFieldCount> numbers{}; // by NumericField; -1 where the state does not hold it
  bool spells = false;
  bool items = false;
  bool thrust = false;

  // The values of CPU RAM from $0700 on (as far as a state holds it).
  static StateValues Of(const Bytes& window);
  bool operator==(const StateValues& other) const {
    return numbers == other.numbers && spells == other.spells && items == other.items && thrust == other.thrust;
  }
};

// The RAM the field map covers (from $0700), as the state `bytes` hold it;
// nothing where they do not read as a save state that loads.
std::optional<Bytes> RamWindowOf(const Bytes& bytes, const std::string& fileName);

// What differs between two states' values, in the window's words:
// "Lives 3 → 9", "all spells on → off".
std::vector<std::string> Differences(const StateValues& then, const StateValues& now);

// One earlier version of a state, as offered.
struct Version {
  int number = 0; // 1 for the newest
  HistoryEntry entry;
  StateValues values;
};

// Who kept a version: the words for HistoryEntry::by ("the editor").
std::string SaverWords(const std::string& by);

// The version an undo brings back, by its index in `versions` (newest
// first): the state before the last save (a version brought back by number
// is a save too), or, after undos, the one before the save the last undo
// went back over. Nothing when there is none.
std::optional<std::size_t> UndoTarget(const std::vector<Version>& versions);

} // namespace orlen2
