// RetroArch (Game.state, Game.state1-9, Game.state.auto). Three layers, each
// optional:
// - RZIP: "#RZIPv", version 1, "#", a 4-byte chunk size, an 8-byte total
//   decoded size, then per chunk a 4-byte compressed size and one zlib
//   stream. Written back with the same chunk size.
// - RASTATE: "RASTATE", version 1, then blocks of a 4-byte id and a 4-byte
//   size, each block's data padded to 8 bytes: "MEM " is the core's own
//   state, "END " closes the list; other blocks are kept as they are.
// - The core's state, as the core's serialize call returned it: one of the
//   cores in libretro_cores.cpp, known by its own header. Other cores'
//   states are refused.
// All numbers are little-endian. Every layer is kept as it was: only CPU RAM
// changes, so no size anywhere changes.
#include "formats/codec.h"
#include "formats/libretro_cores.h"
#include "formats/extensions.h"
#include "formats/units.h"

#include <string>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kRzip = "#RZIPv";
constexpr std::string_view kRastate = "RASTATE";
constexpr std::size_t kRzipHeader = 20;
constexpr std::string_view kWhat = "a RetroArch";

struct Rzip {
  std::uint32_t chunkSize;
  Bytes data;
};

Rzip RzipDecode(const Bytes& file) {
  if (file.size() < kRzipHeader || file[6] != 1 || file[7] != '#')
    throw Damaged(kWhat, "its compressed header is not one this program knows");
  const std::uint32_t chunkSize = *Le32(file, 8);
  const std::uint64_t total = *Le64(file, 12);
  // RetroArch sets aside a chunk's size twice over to read a state: a chunk
  // larger than any state is no state it wrote, nor one it could read.
  if (chunkSize == 0 || chunkSize > kLargestState || total > kLargestState)
    throw Damaged(kWhat, "its compressed header gives impossible sizes");
  Rzip rzip{chunkSize, {}};
  rzip.data.reserve(static_cast<std::size_t>(total));
  std::size_t at = kRzipHeader;
  while (rzip.data.size() < total) {
    const auto packed = Le32(file, at);
    if (!packed || *packed > file.size() - at - 4) throw Damaged(kWhat, "its compressed data is cut short");
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, total - rzip.data.size()));
    const auto chunk = ZlibDecode(file.data() + at + 4, *packed, size);
    if (!chunk) throw Damaged(kWhat, "its compressed data does not decode to the sizes in its header");
    rzip.data.insert(rzip.data.end(), chunk->begin(), chunk->end());
    at += 4 + *packed;
  }
  if (at != file.size()) throw Damaged(kWhat, "there is more after its compressed data");
  return rzip;
}

Bytes RzipEncode(const Bytes& data, std::uint32_t chunkSize) {
  Bytes out(kRzipHeader);
  for (std::size_t i = 0; i < kRzip.size(); ++i) out[i] = static_cast<std::uint8_t>(kRzip[i]);
  out[6] = 1;
  out[7] = '#';
  PutLe32(out, 8, chunkSize);
  PutLe32(out, 12, static_cast<std::uint32_t>(data.size()));
  PutLe32(out, 16, static_cast<std::uint32_t>(static_cast<std::uint64_t>(data.size()) >> 32));
  for (std::size_t at = 0; at < data.size(); at += chunkSize) {
    const Bytes packed = ZlibEncode(data.data() + at, std::min<std::size_t>(chunkSize, data.size() - at));
    const std::size_t sizeField = out.size();
    out.resize(out.size() + 4);
    PutLe32(out, sizeField, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

// The bounds of the core's state: the "MEM " block, or all of the data.
CoreState FindCoreState(const Bytes& data) {
  if (!HasMagic(data, 0, kRastate)) return {0, data.size()};
  if (data.size() < 8 || data[7] != 1) throw Damaged(kWhat, "its header is not one this program knows");
  std::optional<CoreState> core;
  for (std::size_t at = 8;;) {
    const auto size = Le32(data, at + 4);
    if (!size || *size > data.size() - at - 8) throw Damaged(kWhat, "a block runs past the end of the state");
    if (HasMagic(data, at, "END ")) break;
    if (HasMagic(data, at, "MEM ")) {
      if (core) throw Damaged(kWhat, "it holds two core states");
      core = CoreState{at + 8, at + 8 + *size};
    }
    const std::size_t padded = (std::size_t{*size} + 7) / 8 * 8;
    if (padded > data.size() - at - 8) throw Damaged(kWhat, "a block runs past the end of the state");
    at += 8 + padded;
  }
  if (!core) throw Damaged(kWhat, "it holds no core state");
  return *core;
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// How the state inside a RetroArch state starts: its block list, or the
// state of one of the cores this program edits.
bool RetroArchData(const Bytes& data, std::size_t at) {
  if (HasMagic(data, at, "RASTATE\x01"sv)) return true;
  for (const LibretroCore& core : LibretroCores())
    if (core.tellsRetroArch && HasMagic(data, at, core.magic)) return true;
  return false;
}

// RZIP after its 20-byte header: a chunk's compressed size, then a zlib
// stream that decodes to the start of a RetroArch state.
bool RzipChunk(const Bytes& head, std::uint64_t size) {
  constexpr std::size_t kChunk = 20;
  const auto packed = Le32(head, kChunk);
  if (!packed || *packed > size - kChunk - 4 || !ZlibStart(head, kChunk + 4)) return false;
  return RetroArchData(InflateStart(head.data() + kChunk + 4, head.size() - kChunk - 4, 8), 0);
}

// An uncompressed RetroArch state after its header and the "MEM " block's:
// the core's state, 16 bytes in.
bool RastateCore(const Bytes& head, std::uint64_t) {
  return RetroArchData(head, 16) && !HasMagic(head, 16, "RASTATE"sv);
}

class RetroArch : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{
        "RetroArch",
        kWhat,
        "RetroArch Save States",
        Join({{".state"}, Numbered(".state", '1', '9'), {".state.auto"}}),
        {},
        "  RetroArch  .state, .state1 to .state9, .state.auto (Nestopia, FCEUmm,\n"
        "             QuickNES and Mesen cores; compressed or not)\n",
        {RzipChunk, RastateCore},
        // As Debian's package, the Flatpak (org.libretro.RetroArch), the Snap
        // (its wrapper keeps the configuration in $SNAP_USER_DATA/.config),
        // EmuDeck (its link in ~/Emulation/saves) and RetroDECK keep it; with
        // "sort save states by core", a folder for each core inside.
        {InConfig("retroarch/states", true), InHome(".var/app/org.libretro.RetroArch/config/retroarch/states", true),
         InHome("snap/retroarch/current/.config/retroarch/states", true),
         InHome("Emulation/saves/retroarch/states", true), InHome("retrodeck/states", true)},
        {BesideProgram("RetroArch", "states")},
        {"application/x-retroarch-savestate", "RetroArch save state", {kRzip, kRastate}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    if (HasMagic(head, 0, kRastate)) return 8 * static_cast<int>(kRastate.size());
    return HasMagic(head, 0, kRzip) ? 8 * static_cast<int>(kRzip.size()) : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    const bool compressed = HasMagic(file, 0, kRzip);
    Rzip rzip{};
    if (compressed) rzip = RzipDecode(file);
    const Bytes& data = compressed ? rzip.data : file;
    const CoreState core = FindCoreState(data);
    const LibretroCore* found = CoreOf(data, core);
    if (!found)
      throw FormatError("The file is a RetroArch save state of " + ForeignCore(data, core) + " (it edits states of " +
                        EditedCores() + ")");
    const std::string coreName(found->name);
    Located located;
    located.ramOffset = found->findRam(data, core, std::string(kWhat) + " (" + coreName + " core)").offset;
    located.kind = {"retroarch", "RetroArch, " + coreName + " core", compressed ? "compressed" : "uncompressed"};
    located.kind.core = found->key;
    if (!compressed) return located;
    located.inPlace = false;
    located.decoded = std::move(rzip.data);
    return located;
  }

  Bytes Encode(const Bytes& file, const Bytes& decoded) const override { return RzipEncode(decoded, *Le32(file, 8)); }
};

} // namespace

const StateFormat& RetroArchFormat() {
  static const RetroArch format;
  return format;
}

} // namespace orlen2
