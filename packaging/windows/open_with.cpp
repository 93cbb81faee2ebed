// Writes the Windows installer's "Open with" list from the table of the
// emulators' names for their states (formats/extensions.h), so that the
// installer offers the editor for every extension the Open dialog lists.
// A program of the build machine: scripts/windows-editor.sh runs it before
// makensis.
//
//   orlen2-open-with          an NSIS include: the macro ForEachExtension DO,
//                             which inserts ${DO} .ext for each extension
//   orlen2-open-with --list   the extensions, one a line
#include "formats/extensions.h"

#include <cstring>
#include <iostream>

int main(int argc, char* argv[]) {
  const bool list = argc == 2 && std::strcmp(argv[1], "--list") == 0;
  if (argc > 2 || (argc == 2 && !list)) {
    std::cerr << "usage: orlen2-open-with [--list]\n";
    return 2;
  }
  if (!list) {
    std::cout << "; Made by orlen2-open-with from the formats' descriptors: do not edit.\n"
                 "!macro ForEachExtension DO\n";
  }
  for (const std::string& extension : orlen2::OpenWithExtensions())
    std::cout << (list ? "" : "  !insertmacro ${DO} ") << extension << '\n';
  if (!list) std::cout << "!macroend\n";
  return std::cout.flush() ? 0 : 1;
}
