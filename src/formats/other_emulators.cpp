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
//   data) or "BizVersion.txt"; a movie (.bk2) has "Header.txt" and
//   "Input Log.txt" as well.
// - Nintencer: "NINTENCERSVSTATE".
// - FCE Ultra before 0.98: "FCS", its version as one byte, and the size of
//   what follows the 16-byte header; or, where that size is wrong, its
//   first chunk after the header: the CPU's (type 1), starting with "PC".
//   (From 0.98 on the byte is 0xFF, as FCEUmm writes it: see
//   core_state.cpp.)
// - nester, NesterJ and Nofrendo (SNSS): "SNSS", a big-endian count of
//   blocks, then the first block's tag ("BASR", the base registers).
// - Movies: FCE Ultra's (.fcm) "FCM\x1a", Famtasia's (.fmv) "FMV\x1a".
// - MAME (.sta): "MAMESAVE".
#include "formats/codec.h"
#include "formats/units.h"

#include <algorithm>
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
// or none at all in the newest versions. The hash told twice is the sign:
// any save version (64 today) goes, newer ones too.
int PuNes(const Bytes& head, std::uint64_t) {
  const auto version = Le32(head, 0);
  if (!version || *version == 0 || *version > 0xFFFF) return 0;
  for (std::size_t path : {0, 1024, 2048, 4096})
    if (head.size() > 4 + path + 20 && HashThenHex(head, 4 + path + 20)) return 96;
  return 0;
}

int Ares(const Bytes& head, std::uint64_t) {
  return HasMagic(head, 0, "BST1"sv) && head.size() > 6 && head[4] <= 1 && head[5] == 'v' && std::isdigit(head[6]) ? 48
                                                                                                                   : 0;
}

// BizHawk's files are ZIP archives; what their entries are named tells a
// state from a movie. Each local header in `head` is looked at where its
// signature is: an entry whose sizes follow its data (bit 3) gives no way
// to walk to the next one.
struct ZipNames {
  int state = 0; // bits for "Core.bin" or "BizVersion.txt"
  bool movie = false;
};
ZipNames BizHawkNames(const Bytes& head) {
  constexpr std::size_t kLocalHeader = 30;
  ZipNames found;
  if (!HasMagic(head, 0, "PK\x03\x04"sv)) return found;
  for (std::size_t at = 0; head.size() - at >= kLocalHeader; ++at) {
    if (!HasMagic(head, at, "PK\x03\x04"sv)) continue;
    const std::size_t name = head[at + 26] | head[at + 27] << 8;
    const auto named = [&](std::string_view known) {
      return name == known.size() && HasMagic(head, at + kLocalHeader, known);
    };
    for (std::string_view known : {"Core.bin"sv, "BizVersion.txt"sv})
      if (named(known)) found.state = std::max(found.state, 32 + 8 * static_cast<int>(known.size()));
    if (named("Input Log.txt"sv) || named("Header.txt"sv)) found.movie = true;
  }
  return found;
}
int BizHawk(const Bytes& head, std::uint64_t) {
  const ZipNames names = BizHawkNames(head);
  return names.movie ? 0 : names.state;
}
int BizHawkMovie(const Bytes& head, std::uint64_t) { return BizHawkNames(head).movie ? 32 + 8 * 13 : 0; }

int OldFceUltra(const Bytes& head, std::uint64_t size) {
  if (!HasMagic(head, 0, "FCS"sv) || head.size() < 16 || head[3] == 0xFF || head[3] == 'X') return 0;
  if (head.size() > 25 && head[16] == 1 && HasMagic(head, 21, "PC\0\0"sv)) return 64;
  const auto told = Le32(head, 4);
  return told && *told + std::uint64_t{16} == size ? 56 : 0;
}

int Magic(const Bytes& head, std::string_view magic) {
  return HasMagic(head, 0, magic) ? 8 * static_cast<int>(magic.size()) : 0;
}
int Nintencer(const Bytes& head, std::uint64_t) { return Magic(head, "NINTENCERSVSTATE"sv); }
int FceUltraMovie(const Bytes& head, std::uint64_t) { return Magic(head, "FCM\x1a"sv); }
int FamtasiaMovie(const Bytes& head, std::uint64_t) { return Magic(head, "FMV\x1a"sv); }
int Mame(const Bytes& head, std::uint64_t) { return Magic(head, "MAMESAVE"sv); }

// SNSS: a count of 1 to 16 blocks, and a first tag of four capitals.
int Snss(const Bytes& head, std::uint64_t) {
  if (!HasMagic(head, 0, "SNSS"sv) || head.size() < 12) return 0;
  const std::uint32_t blocks = std::uint32_t{head[4]} << 24 | head[5] << 16 | head[6] << 8 | head[7];
  const bool tag =
      std::all_of(head.begin() + 8, head.begin() + 12, [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; });
  return blocks >= 1 && blocks <= 16 && tag ? 56 : 0;
}

struct Emulator {
  std::string_view what;
  std::vector<std::string_view> programs; // as the tool's help and the manual page list them
  int (*bits)(const Bytes& head, std::uint64_t size);
};
const std::vector<Emulator>& Emulators() {
  static const std::vector<Emulator> emulators{
      {"a puNES save state", {"puNES"}, PuNes},
      {"an ares save state", {"ares"}, Ares},
      {"a BizHawk save state", {"BizHawk"}, BizHawk},
      {"a BizHawk movie", {"BizHawk"}, BizHawkMovie},
      {"a Nintencer save state", {"Nintencer"}, Nintencer},
      {"a save state of FCE Ultra before version 0.98", {"FCE Ultra"}, OldFceUltra},
      {"a save state of nester, NesterJ or Nofrendo (SNSS)", {"nester", "NesterJ", "Nofrendo"}, Snss},
      {"a movie of FCE Ultra", {"FCE Ultra"}, FceUltraMovie},
      {"a movie of Famtasia", {"Famtasia"}, FamtasiaMovie},
      {"a MAME save state", {"MAME"}, Mame},
  };
  return emulators;
}

struct Found {
  const Emulator* emulator = nullptr;
  int bits = 0;
};
Found Find(const Bytes& head, std::uint64_t size) {
  Found best;
  for (const Emulator& emulator : Emulators())
    if (const int bits = emulator.bits(head, size); bits > best.bits) best = {&emulator, bits};
  return best;
}

class OtherEmulators : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"another emulator's state", {}, {}, {}, {}, {}, {}, {}, {},
                                             {{}, {}, {}, false}};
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

std::vector<std::string_view> RefusedEmulators() {
  std::vector<std::string_view> names;
  for (const Emulator& emulator : Emulators())
    for (const std::string_view program : emulator.programs)
      if (std::find(names.begin(), names.end(), program) == names.end()) names.push_back(program);
  return names;
}

} // namespace orlen2
