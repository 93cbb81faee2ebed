// FCEUX's chunks, shared by the FCEUX unit and by RetroArch's FCEUmm core,
// which keeps the same chunks behind a header of its own.
//
// A run of chunks, each a type byte and a 4-byte little-endian size; chunk
// type 1 (the CPU) holds entries of a 4-byte name, a 4-byte size and the
// data, and its entry "RAM\0" of 2 KiB is CPU RAM. Both emulators match
// entries by name and size and skip the rest.
#pragma once

#include "formats/format.h"

#include <cstddef>
#include <string_view>

namespace orlen2 {

// The offset of CPU RAM in the chunks that fill [begin, end) of `bytes`.
// Throws FormatError, naming `what`, when a chunk or entry runs past its
// end or the RAM is missing or there twice.
std::size_t FindFceuxRam(const Bytes& bytes, std::size_t begin, std::size_t end, std::string_view what);

} // namespace orlen2
