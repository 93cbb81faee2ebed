// The names the emulators give their save states, gathered from the
// formats' descriptors: the Open dialog's filters and the installer's
// "Open with" list are made from them, and so is the one name recognition
// looks at. A state with a header of its own opens whatever it is called; a
// Nesticle state, which has none, only under the names Nesticle gives its
// states.
#pragma once

#include "formats/format.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orlen2 {

// `stem` followed by each digit from `first` to `last`: ".fc0" ... ".fc9".
std::vector<std::string> Numbered(const std::string& stem, char first, char last);
// The lists one after the other.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists);

// Every format with a line in the Open dialog, in the order it lists them
// (the order of recognition).
std::vector<const FormatDescriptor*> StateNameTable();

// The patterns of one line as the dialog matches them, separated by blanks:
// "*.fc0 *.fc1 ... *.fcs".
std::string FilterPatterns(const FormatDescriptor& names);

// Every extension of the table that Windows can offer "Open with" for: its
// last dot is its only one (".state.auto" is known to Windows as ".auto").
std::vector<std::string> OpenWithExtensions();

// Whether `fileName` (a path or a name alone) ends in one of the extensions
// `format` gives its states, in capitals or not: Nesticle ran on DOS, whose
// names are capitals ("ZELDA2.ST0"). The name must have something before
// the extension: Nesticle names a state after its game, so a file named
// ".st0" alone is none of its.
bool NamedAs(const FormatDescriptor& format, std::string_view fileName);

} // namespace orlen2
