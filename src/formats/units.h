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
// Containers we recognise but do not edit (yet): each one refuses its files.
std::vector<const StateFormat*> RefusedFormats();

} // namespace orlen2
