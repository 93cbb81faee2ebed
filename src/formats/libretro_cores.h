// The states of the libretro NES cores this program edits, as each core's
// serialize call returns them. RetroArch keeps one in its "MEM " block;
// other front ends (older RetroArch versions, Lemuroid) write it bare or
// inside gzip. Each core is known by how its state starts and has its own
// walk to CPU RAM.
#pragma once

#include "formats/format.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orlen2 {

// The bounds of a core's state within a buffer.
struct CoreState {
  std::size_t begin;
  std::size_t end;
};

// What a core's walk found.
struct CoreRam {
  std::size_t offset;         // of $0000 in the buffer
  bool screenPicture = false; // the state holds a picture of the screen (the first Mesen's 0.9 versions)
};

enum class CoreId { Nestopia, Fceumm, QuickNes, Mesen };

struct LibretroCore {
  CoreId id;
  std::string_view key;   // "fceumm": the state's kind's core, for programs
  std::string_view name;  // "FCEUmm", also the folder RetroArch sorts its states into
  std::string_view magic; // how the core's state starts
  bool tellsRetroArch;    // its start is a sign of a RetroArch state whose header is overwritten
                          // (the first Mesen's "MST" is too short to be one)
  // Where CPU RAM is in `data`. Throws FormatError, naming `what`
  // ("a RetroArch (FCEUmm core)"), for a state the core would not load.
  CoreRam (*findRam)(const Bytes& data, CoreState core, const std::string& what);
};

// The cores this program edits: the one list every other names them from.
const std::vector<LibretroCore>& LibretroCores();

// The core whose state starts at core.begin, or null for another core's.
const LibretroCore* CoreOf(const Bytes& data, CoreState core);

// The cores' states named in messages: "the Nestopia, FCEUmm, QuickNES and
// Mesen cores".
std::string EditedCores();

// What another core's state is, when its header tells it: "the Snes9x core
// for the SNES, which this program does not edit".
std::string ForeignCore(const Bytes& data, CoreState core);

// Mesen's header: "MST", the emulator's version, the format version, the
// mapper, the submapper, the ROM's SHA-1 as 40 hex digits.
inline constexpr std::size_t kMesenFormatVersionAt = 3 + 4;
inline constexpr std::size_t kMesenAfterHash = kMesenFormatVersionAt + 4 + 2 + 1 + 40;

} // namespace orlen2
