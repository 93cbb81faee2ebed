// Writes the Linux desktop's save-state file types from the formats'
// descriptors, so that the file manager knows every state the editor opens
// by the same names and magic the program does. A program of the build
// machine: the build runs it for the installed files.
//
//   orlen2-desktop-types --mime-xml                the shared-mime-info package
//   orlen2-desktop-types --desktop-entry TEMPLATE  the desktop entry, its
//                                                  @MIME_TYPES@ filled in
#include "formats/format.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using orlen2::DesktopType;

// A magic's bytes as a match's value writes them: a byte that is no
// printable ASCII, and the backslash, quote, '<' and '&' that the value's
// own escapes or the XML would read otherwise, as \xNN.
std::string Escaped(std::string_view magic) {
  std::string value;
  for (const unsigned char byte : magic) {
    if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"' && byte != '<' && byte != '&') {
      value += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      value += escaped;
    }
  }
  return value;
}

std::string MimeXml() {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- The save-state types the editor opens, for the desktop's file manager.
     Each goes by its magic where it has one; Nesticle states have no header
     and Mednafen's are gzip streams, so those go by their extensions alone.
     ".state" is too common a name to claim: RetroArch's states are known by
     their magic only. Made by orlen2-desktop-types from the formats'
     descriptors. -->
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
)";
  for (const orlen2::StateFormat* format : orlen2::AllFormats()) {
    const orlen2::FormatDescriptor& descriptor = format->Descriptor();
    const DesktopType& desktop = descriptor.desktop;
    if (desktop.type.empty()) continue;
    xml += "  <mime-type type=\"" + std::string(desktop.type) + "\">\n";
    xml += "    <comment>" + std::string(desktop.comment) + "</comment>\n";
    if (!desktop.magic.empty()) {
      xml += "    <magic priority=\"60\">\n";
      for (const std::string_view magic : desktop.magic)
        xml += "      <match type=\"string\" offset=\"0\" value=\"" + Escaped(magic) + "\"/>\n";
      xml += "    </magic>\n";
    }
    if (desktop.byName)
      for (const std::string& extension : descriptor.extensions) xml += "    <glob pattern=\"*" + extension + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  return xml + "</mime-info>\n";
}

std::string MimeTypes() {
  std::string types;
  for (const orlen2::StateFormat* format : orlen2::AllFormats())
    if (const std::string_view type = format->Descriptor().desktop.type; !type.empty())
      types += std::string(type) + ';';
  return types;
}

} // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "--mime-xml") == 0) {
    std::cout << MimeXml();
  } else if (argc == 3 && std::strcmp(argv[1], "--desktop-entry") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "@MIME_TYPES@";
    const std::size_t at = entry.find(mark);
    if (!in || at == std::string::npos) {
      std::cerr << "orlen2-desktop-types: " << argv[2] << " cannot be read, or holds no " << mark << '\n';
      return 1;
    }
    std::cout << entry.replace(at, mark.size(), MimeTypes());
  } else {
    std::cerr << "usage: orlen2-desktop-types --mime-xml | --desktop-entry TEMPLATE\n";
    return 2;
  }
  return std::cout.flush() ? 0 : 1;
}
