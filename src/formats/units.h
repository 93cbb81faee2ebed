// The format units, one per emulator; AllFormats() lists them.
#pragma once

#include "formats/format.h"

#include <string>
#include <string_view>
#include <vector>

namespace orlen2 {

const StateFormat& NesticleFormat();
const StateFormat& FceuxFormat();
const StateFormat& RetroArchFormat();
const StateFormat& NestopiaFormat();
const StateFormat& MednafenFormat();
const StateFormat& MesenFormat();
const StateFormat& VirtuaNesFormat();
const StateFormat& NintendulatorFormat();
// A libretro core's state, bare or inside gzip.
const StateFormat& CoreStateFormat();
// Other NES emulators' states, refused by name.
const StateFormat& OtherEmulatorsFormat();
// The emulators whose states or movies it refuses by name: "puNES", "ares" ...
std::vector<std::string_view> RefusedEmulators();
// Game images, archives and pictures, refused by name.
const StateFormat& NotAStateFormat();

// Where a Nesticle state keeps CPU RAM's $0000.
inline constexpr std::uint64_t kNesticleRamOffset = 0x2000;

// Why a file is no Nesticle state: it is too large for one, or holds no
// running game's RAM where one keeps it. Empty when it may be one.
std::string NesticleDoubt(const Bytes& head, std::uint64_t size);

} // namespace orlen2
