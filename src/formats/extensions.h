// The names the emulators give their save states, per emulator: the Open
// dialog's filters and the installer's "Open with" list are made from this
// one table, and so is the one name recognition looks at. A state with a
// header of its own opens whatever it is called; a Nesticle state, which
// has none, only under the names Nesticle gives its states.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlen2 {

struct StateNames {
  std::string_view format;     // the Name() of its format unit, "FCEUX"
  std::string_view filterName; // the Open dialog's entry, "FCEUX Save States"
  // Every extension the emulator writes, with its dot: ".fc0", ".state.auto".
  std::vector<std::string> extensions;
  // The dialog's patterns when they are not "*" + each extension.
  std::string_view filterPatterns = {};
};

// One line per emulator, in the order the dialog lists them.
const std::vector<StateNames>& StateNameTable();

// The patterns of one line as the dialog matches them, separated by blanks:
// "*.fc0 *.fc1 ... *.fcs".
std::string FilterPatterns(const StateNames& names);

// Every extension of the table that Windows can offer "Open with" for: its
// last dot is its only one (".state.auto" is known to Windows as ".auto").
std::vector<std::string> OpenWithExtensions();

// Whether `fileName` (a path or a name alone) ends in one of the extensions
// the table gives `format`, in capitals or not: Nesticle ran on DOS, whose
// names are capitals ("ZELDA2.ST0").
bool NamedAs(std::string_view format, std::string_view fileName);

} // namespace orlen2
