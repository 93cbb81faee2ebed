// Nestopia's state as chunks, shared by the Nestopia unit and by RetroArch's
// Nestopia core, which keeps the same state inside its own container.
//
// Chunks nest: a 4-byte id, a 4-byte little-endian length, the payload. The
// state is one chunk "NST\x1a" holding "CPU\0" (which holds "REG\0" and
// "RAM\0"), "APU\0", "PPU\0", "IMG\0" (the cartridge: "MPR\0" > "WRM\0" work
// RAM, which may hold the same bytes as CPU RAM) and more. The payload of
// "RAM\0" is a method byte (0 stored, 1 zlib) and the 2 KiB of CPU RAM.
#pragma once

#include "formats/format.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orlen2 {

struct NestopiaRam {
  std::size_t payload = 0;              // offset of the method byte
  std::size_t length = 0;               // payload length
  bool compressed = false;              // method 1: zlib
  std::array<std::size_t, 3> lengths{}; // offsets of the length fields of "NST\x1a", "CPU\0", "RAM\0"
};

// Finds CPU RAM in the Nestopia state at `begin` of `bytes` (its chunk must
// end by `end`). Throws FormatError, naming `what`, when the chunks do not
// nest or the RAM is missing, doubled or of another size.
NestopiaRam FindNestopiaRam(const Bytes& bytes, std::size_t begin, std::size_t end, std::string_view what);

} // namespace orlen2
