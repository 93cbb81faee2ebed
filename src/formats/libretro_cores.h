// The states of the libretro NES cores this program edits, as each core's
// serialize call returns them. RetroArch keeps one in its "MEM " block;
// other front ends (older RetroArch versions, Lemuroid) write it bare or
// inside gzip. Each core is known by how its state starts and has its own
// walk to CPU RAM.
#pragma once

#include "formats/format.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlen2 {

// The bounds of a core's state within a buffer.
struct CoreState {
  std::size_t begin;
  std::size_t end;
};

struct LibretroCore {
  std::string_view name;  // "FCEUmm"
  std::string_view magic; // how the core's state starts
  // The offset of $0000 in `data`. Throws FormatError, naming `what`
  // ("a RetroArch (FCEUmm core)"), for a state the core would not load.
  std::size_t (*findRam)(const Bytes& data, CoreState core, const std::string& what);
};

// The core whose state starts at core.begin, or null for another core's.
const LibretroCore* CoreOf(const Bytes& data, CoreState core);

// What another core's state is, when its header tells it: "the Snes9x core
// for the SNES, which this program does not edit".
std::string ForeignCore(const Bytes& data, CoreState core);

// Mesen: where its header's ROM SHA-1 ends ("MST", the emulator's version,
// the format version, the mapper, the submapper, 40 hex digits).
inline constexpr std::size_t kMesenAfterHash = 3 + 4 + 4 + 2 + 1 + 40;
// The first Mesen's 0.9 versions (the standalone emulator's .mst files, and
// the core built from them) put a picture of the screen after the SHA-1: a
// 4-byte length and a zlib stream of the PPU's 256 x 240 pixels. The
// stream's length when the state holds one.
std::optional<std::size_t> MesenScreenPicture(const Bytes& data, CoreState core);

// The core states the cores write, named in messages.
inline constexpr std::string_view kEditedCores = "the Nestopia, FCEUmm, QuickNES and Mesen cores";

} // namespace orlen2
