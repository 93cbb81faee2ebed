// The format units, one per emulator; AllFormats() lists them.
#pragma once

#include "format.h"

namespace orlen2 {

const StateFormat& NesticleFormat();
const StateFormat& FceuxFormat();
const StateFormat& RetroArchFormat();
const StateFormat& NestopiaFormat();
const StateFormat& MednafenFormat();
const StateFormat& MesenFormat();

} // namespace orlen2
