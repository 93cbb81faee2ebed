/*
 * Builds the save-state name lists from the format descriptors. StateNameTable keeps formats with
 * a filter name, in AllFormats order. FilterPatterns and OpenWithExtensions derive the dialog
 * patterns and installer extensions from that table. NamedAs tests a file name's end against one
 * format's extensions.
 */
#include "formats/extensions.h"

#include <algorithm>

namespace orlen2 {

std::vector<std::string> Numbered(const std::string& stem, char first, char last) {
  std::vector<std::string> names;
  for (char digit = first; digit <= last; ++digit) names.push_back(stem + digit);
  return names;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> names;
  for (const std::vector<std::string>& list : lists) names.insert(names.end(), list.begin(), list.end());
  return names;
}

std::vector<const FormatDescriptor*> StateNameTable() {
  std::vector<const FormatDescriptor*> table;
  for (const StateFormat* format : AllFormats())
    if (!format->Descriptor().filterName.empty()) table.push_back(&format->Descriptor());
  return table;
}

std::string FilterPatterns(const FormatDescriptor& names) {
  // A descriptor's own filterPatterns wins over patterns built from its extensions.
  if (!names.filterPatterns.empty()) return std::string(names.filterPatterns);
  std::string patterns;
  // Extensions ".fc0" and ".fc1" give "*.fc0 *.fc1"; no extensions give an empty string.
  for (const std::string& extension : names.extensions) patterns += (patterns.empty() ? "*" : " *") + extension;
  return patterns;
}

std::vector<std::string> OpenWithExtensions() {
  std::vector<std::string> extensions;
  for (const FormatDescriptor* names : StateNameTable())
    for (const std::string& extension : names->extensions)
      if (extension.find('.', 1) == std::string::npos &&
          std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
        extensions.push_back(extension);
  return extensions;
}

bool NamedAs(const FormatDescriptor& format, std::string_view fileName) {
  // Only the file name is folded to lower case, so extensions must be written in lower case to
  // match.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const std::size_t folder = fileName.find_last_of("/\\");
  const std::size_t nameStart = folder == std::string_view::npos ? 0 : folder + 1;
  for (const std::string& extension : format.extensions)
    if (fileName.size() > nameStart + extension.size() &&
        std::equal(extension.begin(), extension.end(), fileName.end() - static_cast<std::ptrdiff_t>(extension.size()),
                   [&](char a, char b) { return a == lower(b); }))
      return true;
  return false;
}

} // namespace orlen2
