// Save states of NES emulators whose states this program does not edit,
// each known by its own header and refused by name, so that none is ever
// taken for a Nesticle state (which has no header) and written into.
//
// - puNES (.p00-.p09): its save format's version as a 4-byte number, then
//   (in older versions) the ROM's path, then the PRG ROM's SHA-1, 20 bytes
//   followed by the same in hex with a closing NUL.
// - ares (.bs1...): its serializer's signature "BST1", a byte that says
//   whether it was synchronised, and its version ("v126").
// - BizHawk: a ZIP archive whose entries include "Core.bin" (the core's
//   data) or "BizVersion.txt".
// - Nintencer: "NINTENCERSVSTATE".
// - FCE Ultra before 0.98: "FCS", its version as one byte, and the size of
//   what follows the 16-byte header. (From 0.98 on the byte is 0xFF, as
//   FCEUmm writes it: see core_state.cpp.)
#include "formats/codec.h"
#include "formats/units.h"

#include <cctype>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

// The hex digit's value, or -1.
int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Whether the 41 bytes at `at` are the hex of the 20 bytes before them and a NUL.
bool HashThenHex(const Bytes& head, std::size_t at) {
  if (at < 20 || head.size() - at < 41 || head[at + 40] != 0) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    const int high = HexValue(head[at + 2 * i]);
    const int low = HexValue(head[at + 2 * i + 1]);
    if (high < 0 || low < 0 || (high << 4 | low) != head[at - 20 + i]) return false;
  }
  return true;
}
// The ROM's path before the hash is 1024 characters of one to four bytes,
// or none at all in the newest versions.
int PuNes(const Bytes& head, std::uint64_t) {
  constexpr std::uint32_t kNewestKnown = 64;
  const auto version = Le32(head, 0);
  if (!version || *version == 0 || *version > kNewestKnown) return 0;
  for (std::size_t path : {0, 1024, 2048, 4096})
    if (head.size() > 4 + path + 20 && HashThenHex(head, 4 + path + 20)) return 96;
  return 0;
}

int Ares(const Bytes& head, std::uint64_t) {
  return HasMagic(head, 0, "BST1"sv) && head.size() > 6 && head[4] <= 1 && head[5] == 'v' && std::isdigit(head[6]) ? 48
                                                                                                                   : 0;
}

// The names of the ZIP entries whose local headers lie in `head`, up to
// one of BizHawk's own.
int BizHawk(const Bytes& head, std::uint64_t) {
  constexpr std::size_t kLocalHeader = 30;
  for (std::size_t at = 0; HasMagic(head, at, "PK\x03\x04"sv) && head.size() - at >= kLocalHeader;) {
    const std::size_t packed = *Le32(head, at + 18);
    const std::size_t name = head[at + 26] | head[at + 27] << 8;
    const std::size_t extra = head[at + 28] | head[at + 29] << 8;
    const std::string_view kNames[] = {"Core.bin"sv, "BizVersion.txt"sv};
    for (std::string_view known : kNames)
      if (name == known.size() && HasMagic(head, at + kLocalHeader, known)) return 32 + 8 * static_cast<int>(name);
    // A size given after the data (bit 3) leaves the next header unknown.
    if (head[at + 6] & 0x08) return 0;
    at += kLocalHeader + name + extra + packed;
  }
  return 0;
}

int OldFceUltra(const Bytes& head, std::uint64_t size) {
  const auto told = Le32(head, 4);
  return HasMagic(head, 0, "FCS"sv) && head.size() > 3 && head[3] != 0xFF && head[3] != 'X' && told &&
                 *told + std::uint64_t{16} == size
             ? 56
             : 0;
}

int Magic(const Bytes& head, std::string_view magic) {
  return HasMagic(head, 0, magic) ? 8 * static_cast<int>(magic.size()) : 0;
}
int Nintencer(const Bytes& head, std::uint64_t) { return Magic(head, "NINTENCERSVSTATE"sv); }

struct Emulator {
  std::string_view what;
  int (*bits)(const Bytes& head, std::uint64_t size);
};
constexpr Emulator kEmulators[] = {
    {"a puNES save state", PuNes},
    {"an ares save state", Ares},
    {"a BizHawk save state", BizHawk},
    {"a Nintencer save state", Nintencer},
    {"a save state of FCE Ultra before version 0.98", OldFceUltra},
};

struct Found {
  const Emulator* emulator = nullptr;
  int bits = 0;
};
Found Find(const Bytes& head, std::uint64_t size) {
  Found best;
  for (const Emulator& emulator : kEmulators)
    if (const int bits = emulator.bits(head, size); bits > best.bits) best = {&emulator, bits};
  return best;
}

class OtherEmulators : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"another emulator's state", {}, {}, {}, {}, {}, {}, {{}, {}, {}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t size, std::string_view) const override { return Find(head, size).bits; }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes& head, std::uint64_t size) const override {
    const Found found = Find(head, size);
    throw FormatError("The file is " + std::string(found.emulator ? found.emulator->what : "another emulator's state") +
                      ", which this program does not edit");
  }
};

} // namespace

const StateFormat& OtherEmulatorsFormat() {
  static const OtherEmulators format;
  return format;
}

} // namespace orlen2
