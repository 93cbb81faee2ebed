// The format units, one per emulator; AllFormats() lists them.
#pragma once

#include "formats/format.h"

namespace orlen2 {

const StateFormat& NesticleFormat();
const StateFormat& FceuxFormat();
const StateFormat& RetroArchFormat();
const StateFormat& NestopiaFormat();
const StateFormat& MednafenFormat();
const StateFormat& MesenFormat();
// Game images, archives and pictures, refused by name.
const StateFormat& NotAStateFormat();

} // namespace orlen2
