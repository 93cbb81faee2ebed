// RetroArch (Game.state, Game.state1-9, Game.state.auto). Three layers, each
// optional:
// - RZIP: "#RZIPv", version 1, "#", a 4-byte chunk size, an 8-byte total
//   decoded size, then per chunk a 4-byte compressed size and one zlib
//   stream. Written back with the same chunk size.
// - RASTATE: "RASTATE", version 1, then blocks of a 4-byte id and a 4-byte
//   size, each block's data padded to 8 bytes: "MEM " is the core's own
//   state, "END " closes the list; other blocks are kept as they are.
// - The core's state, known by its own header:
//   - Nestopia: a Nestopia state (nestopia_chunks.h).
//   - FCEUmm: "FCS", 0xFF, the size of what follows the 16-byte header, the
//     version and 4 zero bytes; then FCEUX's chunks (fceux_chunks.h).
//   - QuickNES: "NESS", 0xFFFFFFFF (a group of blocks), then blocks of a
//     4-byte tag and a 4-byte size, closed by "gend"; block "LRAM" is CPU RAM.
//   - Mesen (the first Mesen's core): "MST", the emulator's version, the
//     format version, the mapper (2 bytes), the submapper (1 byte), the ROM's
//     SHA-1 as 40 characters and its name after a 4-byte length; then one
//     snapshot per part of the machine (CPU, PPU, memory manager, APU,
//     controllers, mapper, expansion audio), each a 4-byte size and its data.
//     The core pads its data with zeros to a fixed size.
//   Other cores' states are refused.
// All numbers are little-endian. Every layer is kept as it was: only CPU RAM
// changes, so no size anywhere changes.
#include "formats/codec.h"
#include "formats/fceux_chunks.h"
#include "formats/nestopia_chunks.h"
#include "formats/units.h"

#include <string>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kRzip = "#RZIPv";
constexpr std::string_view kRastate = "RASTATE";
constexpr std::size_t kRzipHeader = 20;
constexpr std::uint64_t kLargestState = 64u << 20;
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
struct CoreState {
  std::size_t begin;
  std::size_t end;
};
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

// The number at `at` of the core's state, which ends at `end`; nothing
// when the state ends first.
std::optional<std::uint32_t> NumberIn(const Bytes& data, std::size_t at, std::size_t end) {
  if (at > end || end - at < 4) return std::nullopt;
  return Le32(data, at);
}

// Each core's walk to CPU RAM: the offset of $0000 in `data`. `what` names
// the state in messages ("a RetroArch (FCEUmm core)").
using RamFinder = std::size_t (*)(const Bytes& data, CoreState core, const std::string& what);

std::size_t NestopiaCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  const NestopiaRam ram = FindNestopiaRam(data, core.begin, core.end, what);
  // The core loads only stored RAM; a state it cannot load is no state to edit.
  if (ram.compressed) throw Damaged(what, "its CPU RAM is compressed, which the Nestopia core cannot load");
  return ram.payload + 1;
}

// The header's size counts the chunks, which fill the rest of the core's data.
std::size_t FceummCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  constexpr std::size_t kHeader = 16;
  if (core.end - core.begin < kHeader) throw Damaged(what, "its core's header is cut short");
  if (*Le32(data, core.begin + 4) != core.end - core.begin - kHeader)
    throw Damaged(what, "the size in its core's header is not the size of the core's state");
  return FindFceuxRam(data, core.begin + kHeader, core.end, what);
}

// QuickNES skips blocks it does not know; "gend" closes the group, and
// nothing follows it in a state the core wrote.
std::size_t QuickNesCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  std::optional<std::size_t> ram;
  for (std::size_t at = core.begin + 8;;) {
    const auto size = NumberIn(data, at + 4, core.end);
    if (!size) throw Damaged(what, "its blocks end without their closing block");
    if (HasMagic(data, at, "gend")) {
      if (*size != 0 || at + 8 != core.end) throw Damaged(what, "its closing block is not the end of the core's state");
      break;
    }
    if (*size > core.end - at - 8) throw Damaged(what, "a block runs past the end of the core's state");
    if (HasMagic(data, at, "LRAM")) {
      if (ram) throw Damaged(what, "it holds CPU RAM twice");
      if (*size != kCpuRamSize)
        throw Damaged(what, "its CPU RAM block holds " + std::to_string(*size) + " bytes, not 2048");
      ram = at + 8;
    }
    at += 8 + *size;
  }
  if (!ram) throw Damaged(what, "it holds no CPU RAM");
  return *ram;
}

// The memory manager's snapshot: its size (0x80C); the size of the one block
// it streams, and the block as an array with its count in front (0x804,
// 0x804); in the block, CPU RAM as an array with its count (0x800). Mesen
// loads a shorter array without a word and zeros the rest, so all four
// numbers must be these.
std::size_t MesenCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  constexpr std::uint32_t kFormatVersion = 13;
  constexpr std::size_t kVersionAt = 7;
  constexpr std::size_t kNameLengthAt = 3 + 4 + 4 + 2 + 1 + 40;
  constexpr int kSnapshots = 7;
  constexpr int kMemoryManager = 2;
  const auto version = NumberIn(data, core.begin + kVersionAt, core.end);
  if (!version) throw Damaged(what, "its core's header is cut short");
  if (*version != kFormatVersion)
    throw FormatError("The file is a RetroArch save state of the Mesen core in format version " +
                      std::to_string(*version) + ", which this program cannot edit; it was not changed");
  const auto name = NumberIn(data, core.begin + kNameLengthAt, core.end);
  if (!name) throw Damaged(what, "its core's header is cut short");
  std::size_t at = core.begin + kNameLengthAt + 4;
  if (*name > core.end - at) throw Damaged(what, "the ROM name runs past the end of the core's state");
  at += *name;
  std::size_t memoryManager = 0;
  for (int snapshot = 0; snapshot < kSnapshots; ++snapshot) {
    const auto size = NumberIn(data, at, core.end);
    if (!size) throw Damaged(what, "a snapshot's size is cut short");
    if (*size > core.end - at - 4) throw Damaged(what, "a snapshot runs past the end of the core's state");
    if (snapshot == kMemoryManager) memoryManager = at;
    at += 4 + *size;
  }
  constexpr auto kRam = static_cast<std::uint32_t>(kCpuRamSize);
  const std::uint32_t expected[] = {12 + kRam, 4 + kRam, 4 + kRam, kRam};
  for (std::size_t i = 0; i < 4; ++i)
    if (NumberIn(data, memoryManager + 4 * i, core.end) != expected[i])
      throw Damaged(what, "its memory manager's snapshot does not hold 2 KiB of CPU RAM the way the core writes it");
  return memoryManager + 16;
}

struct Core {
  std::string_view name;
  std::string_view magic; // how the core's state starts
  RamFinder findRam;
};
constexpr Core kCores[] = {
    {"Nestopia", "NST\x1a"sv, NestopiaCoreRam},
    {"FCEUmm", "FCS\xff"sv, FceummCoreRam},
    {"QuickNES", "NESS\xff\xff\xff\xff"sv, QuickNesCoreRam},
    {"Mesen", "MST"sv, MesenCoreRam},
};

// Other cores' states, named in the refusal when their header tells them.
struct Foreign {
  std::string_view magic;
  std::string_view what;
};
constexpr Foreign kForeign[] = {
    {"#!s9xsnp"sv, "the Snes9x core for the SNES"},
    {"MDFNSVST"sv, "a core built on Mednafen"},
    {"GENPLUS-GX"sv, "the Genesis Plus GX core"},
};

std::string ForeignCore(const Bytes& data, CoreState core) {
  for (const Foreign& foreign : kForeign)
    if (core.end - core.begin >= foreign.magic.size() && HasMagic(data, core.begin, foreign.magic))
      return std::string(foreign.what) + ", which this program does not edit";
  return "a core this program does not edit";
}

class RetroArch : public StateFormat {
public:
  std::string_view Name() const override { return "RetroArch"; }
  int Bid(const Bytes& head, std::uint64_t) const override {
    if (HasMagic(head, 0, kRastate)) return 8 * static_cast<int>(kRastate.size());
    return HasMagic(head, 0, kRzip) ? 8 * static_cast<int>(kRzip.size()) : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    const bool compressed = HasMagic(file, 0, kRzip);
    Rzip rzip{};
    if (compressed) rzip = RzipDecode(file);
    const Bytes& data = compressed ? rzip.data : file;
    const CoreState core = FindCoreState(data);
    const Core* found = nullptr;
    for (const Core& known : kCores)
      if (core.end - core.begin >= known.magic.size() && HasMagic(data, core.begin, known.magic)) found = &known;
    if (!found)
      throw FormatError("The file is a RetroArch save state of " + ForeignCore(data, core) +
                        " (it edits states of the Nestopia, FCEUmm, QuickNES and Mesen cores); it was not changed");
    const std::string coreName(found->name);
    Located located;
    located.ramOffset = found->findRam(data, core, std::string(kWhat) + " (" + coreName + " core)");
    located.description = "RetroArch, " + coreName + " core (" + (compressed ? "compressed" : "uncompressed") + ")";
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
