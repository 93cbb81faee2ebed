#include "formats/extensions.h"

#include <algorithm>
#include <initializer_list>

namespace orlen2 {

namespace {

// `stem` followed by each digit from `first` to `last`: ".fc0" ... ".fc9".
std::vector<std::string> Numbered(const std::string& stem, char first, char last) {
  std::vector<std::string> names;
  for (char digit = first; digit <= last; ++digit) names.push_back(stem + digit);
  return names;
}

// The lists one after the other.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> names;
  for (const std::vector<std::string>& list : lists) names.insert(names.end(), list.begin(), list.end());
  return names;
}

} // namespace

const std::vector<StateNames>& StateNameTable() {
  // Nesticle's filter is the one its own program offered, "*.st*". Its
  // slots' names, .st0 to .st9, are those VirtuaNES names its own slots
  // after (Little John's Nesticle loader looks for .st1 to .st9 too); a
  // file with no header of its own is taken for a Nesticle state only under
  // one of them.
  static const std::vector<StateNames> table{
      {"Nesticle", "Nesticle Saved State Files", Numbered(".st", '0', '9'), "*.st*"},
      {"FCEUX", "FCEUX Save States", Join({Numbered(".fc", '0', '9'), {".fcs"}})},
      {"RetroArch", "RetroArch Save States", Join({{".state"}, Numbered(".state", '1', '9'), {".state.auto"}})},
      {"Nestopia", "Nestopia Save States", Join({{".nst"}, Numbered(".ns", '1', '9')})},
      {"Mednafen", "Mednafen Save States", Join({Numbered(".mc", '0', '9'), {".mca"}})},
      {"Mesen", "Mesen Save States", {".mss"}},
      // A core's state on its own: the first Mesen's slots (its core's state,
      // screen picture and all), and the bare or gzip-compressed states of
      // older RetroArch versions and Lemuroid.
      {"libretro core", "Mesen 0.9 and libretro Core States", {".mst", ".state"}},
      // VirtuaNES names its slots as Nesticle does; Nintendulator's .ns1-.ns9
      // are Nestopia's too. A file with a header of its own is recognised by
      // its content alone: a VirtuaNES state named .st0 is VirtuaNES's.
      {"VirtuaNES", "VirtuaNES Save States", Numbered(".st", '0', '9')},
      {"Nintendulator", "Nintendulator Save States", Numbered(".ns", '0', '9')},
  };
  return table;
}

std::string FilterPatterns(const StateNames& names) {
  if (!names.filterPatterns.empty()) return std::string(names.filterPatterns);
  std::string patterns;
  for (const std::string& extension : names.extensions) patterns += (patterns.empty() ? "*" : " *") + extension;
  return patterns;
}

std::vector<std::string> OpenWithExtensions() {
  std::vector<std::string> extensions;
  for (const StateNames& names : StateNameTable())
    for (const std::string& extension : names.extensions)
      if (extension.find('.', 1) == std::string::npos &&
          std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
        extensions.push_back(extension);
  return extensions;
}

bool NamedAs(std::string_view format, std::string_view fileName) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const StateNames& names : StateNameTable()) {
    if (names.format != format) continue;
    for (const std::string& extension : names.extensions)
      if (fileName.size() >= extension.size() &&
          std::equal(extension.begin(), extension.end(), fileName.end() - static_cast<std::ptrdiff_t>(extension.size()),
                     [&](char a, char b) { return a == lower(b); }))
        return true;
  }
  return false;
}

} // namespace orlen2
