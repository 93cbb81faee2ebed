// Each core's state, little-endian throughout:
// - Nestopia: a Nestopia state (nestopia_chunks.h).
// - FCEUmm: "FCS", 0xFF, the size of what follows the 16-byte header, the
//   version and 4 zero bytes; then FCEUX's chunks (fceux_chunks.h).
// - QuickNES: "NESS", 0xFFFFFFFF (a group of blocks), then blocks of a
//   4-byte tag and a 4-byte size, closed by "gend"; block "LRAM" is CPU RAM.
// - Mesen (the first Mesen's core): "MST", the emulator's version, the
//   format version, the mapper (2 bytes), the submapper (1 byte), the ROM's
//   SHA-1 as 40 characters and its name after a 4-byte length; then one
//   snapshot per part of the machine (CPU, PPU, memory manager, APU,
//   controllers, mapper, expansion audio), each a 4-byte size and its data.
//   The core pads its data with zeros to a fixed size.
#include "formats/libretro_cores.h"

#include "formats/codec.h"
#include "formats/fceux_chunks.h"
#include "formats/nestopia_chunks.h"

#include <optional>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

// The number at `at` of the core's state, which ends at `end`; nothing
// when the state ends first.
std::optional<std::uint32_t> NumberIn(const Bytes& data, std::size_t at, std::size_t end) {
  if (at > end || end - at < 4) return std::nullopt;
  return Le32(data, at);
}

CoreRam NestopiaCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  const NestopiaRam ram = FindNestopiaRam(data, core.begin, core.end, what);
  // The core loads only stored RAM; a state it cannot load is no state to edit.
  if (ram.compressed) throw Damaged(what, "its CPU RAM is compressed, which the Nestopia core cannot load");
  return {ram.payload + 1};
}

// The header's size counts the chunks, which fill the rest of the core's data.
CoreRam FceummCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  constexpr std::size_t kHeader = 16;
  if (core.end - core.begin < kHeader) throw Damaged(what, "its core's header is cut short");
  if (*Le32(data, core.begin + 4) != core.end - core.begin - kHeader)
    throw Damaged(what, "the size in its core's header is not the size of the core's state");
  return {FindFceuxRam(data, core.begin + kHeader, core.end, what)};
}

// QuickNES skips blocks it does not know; "gend" closes the group, and
// nothing follows it in a state the core wrote.
CoreRam QuickNesCoreRam(const Bytes& data, CoreState core, const std::string& what) {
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
  return {*ram};
}

// The first Mesen's 0.9 versions (the standalone emulator's .mst files, and
// the core built from them) put a picture of the screen after the SHA-1: a
// 4-byte length and a zlib stream of the PPU's 256 x 240 pixels. The
// stream's length when the state holds one.
std::optional<std::size_t> ScreenPicture(const Bytes& data, CoreState core) {
  // The PPU's screen of 256 x 240 pixels, 2 bytes each.
  constexpr std::size_t kScreenBytes = 256 * 240 * 2;
  const std::size_t at = core.begin + kMesenAfterHash;
  const auto length = NumberIn(data, at, core.end);
  if (!length || *length > core.end - at - 4 || *length < 2) return std::nullopt;
  const std::uint8_t* stream = data.data() + at + 4;
  if ((stream[0] & 0x0F) != 8 || (stream[0] << 8 | stream[1]) % 31 != 0) return std::nullopt;
  if (!ZlibDecode(stream, *length, kScreenBytes)) return std::nullopt;
  return *length;
}

// The memory manager's snapshot: its size (0x80C); the size of the one block
// it streams, and the block as an array with its count in front (0x804,
// 0x804); in the block, CPU RAM as an array with its count (0x800). Mesen
// loads a shorter array without a word and zeros the rest, so all four
// numbers must be these.
CoreRam MesenCoreRam(const Bytes& data, CoreState core, const std::string& what) {
  constexpr std::uint32_t kFormatVersion = 13;
  constexpr int kSnapshots = 7;
  constexpr int kMemoryManager = 2;
  const auto version = NumberIn(data, core.begin + kMesenFormatVersionAt, core.end);
  if (!version) throw Damaged(what, "its core's header is cut short");
  if (*version != kFormatVersion)
    throw FormatError("The file is " + what + " save state in format version " + std::to_string(*version) +
                      ", which this program cannot edit");
  std::size_t at = core.begin + kMesenAfterHash;
  const auto picture = ScreenPicture(data, core);
  if (picture) at += 4 + *picture;
  const auto name = NumberIn(data, at, core.end);
  if (!name) throw Damaged(what, "its core's header is cut short");
  at += 4;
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
  return {memoryManager + 16, picture.has_value()};
}

} // namespace

const std::vector<LibretroCore>& LibretroCores() {
  static const std::vector<LibretroCore> cores{
      {CoreId::Nestopia, "nestopia", "Nestopia", "NST\x1a"sv, true, NestopiaCoreRam},
      {CoreId::Fceumm, "fceumm", "FCEUmm", "FCS\xff"sv, true, FceummCoreRam},
      {CoreId::QuickNes, "quicknes", "QuickNES", "NESS\xff\xff\xff\xff"sv, true, QuickNesCoreRam},
      {CoreId::Mesen, "mesen", "Mesen", "MST"sv, false, MesenCoreRam},
  };
  return cores;
}

const LibretroCore* CoreOf(const Bytes& data, CoreState core) {
  for (const LibretroCore& known : LibretroCores())
    if (core.end - core.begin >= known.magic.size() && HasMagic(data, core.begin, known.magic)) return &known;
  return nullptr;
}

std::string EditedCores() {
  const std::vector<LibretroCore>& cores = LibretroCores();
  std::string named = "the ";
  for (std::size_t i = 0; i < cores.size(); ++i)
    named += std::string(i == 0 ? "" : i + 1 < cores.size() ? ", " : " and ") + std::string(cores[i].name);
  return named + " cores";
}

namespace {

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

} // namespace

std::string ForeignCore(const Bytes& data, CoreState core) {
  for (const Foreign& foreign : kForeign)
    if (core.end - core.begin >= foreign.magic.size() && HasMagic(data, core.begin, foreign.magic))
      return std::string(foreign.what) + ", which this program does not edit";
  return "a core this program does not edit";
}

} // namespace orlen2
