// A libretro core's state on its own, as front ends other than today's
// RetroArch keep it: older RetroArch versions and other front ends write
// what the core's serialize call returned, bare; Lemuroid keeps it inside
// gzip (files/states/<core>/<game>.state). The cores and their walks to CPU
// RAM are those of RetroArch's "MEM " block (libretro_cores.cpp).
//
// A bare Nestopia core state is a Nestopia state, the Nestopia unit's; the
// bare states of the other three cores are this unit's, and so is a gzip
// file that holds any of the four. A bare state is edited in place; a gzip
// one is written back as one new gzip member.
//
// The standalone Mesen before Mesen 2 writes its .mst files
// (<game>_1.mst ...) as its core's state, screen picture and all: they are
// edited as such.
#include "formats/codec.h"
#include "formats/libretro_cores.h"
#include "formats/nestopia_chunks.h"
#include "formats/units.h"

#include <cctype>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kGzipMagic = "\x1f\x8b\x08"sv;
constexpr std::size_t kPeek = 64; // what a bid inflates of a gzip file

// FCEUmm: "FCS", 0xFF, then the size of all that follows its 16-byte header.
bool FceummHeader(const Bytes& data, std::uint64_t size) {
  const auto told = Le32(data, 4);
  return HasMagic(data, 0, "FCS\xff"sv) && told && *told + std::uint64_t{16} == size;
}

// Mesen: "MST", the emulator's version, a format version the core writes
// (13 for 0.9.9), the mapper, the submapper and the ROM's SHA-1 in hex.
constexpr std::size_t kMesenHashAt = kMesenAfterHash - 40;
bool MesenHeader(const Bytes& data) {
  const auto version = Le32(data, kMesenFormatVersionAt);
  if (!HasMagic(data, 0, "MST"sv) || !version || *version < 8 || *version > 100) return false;
  if (data.size() < kMesenAfterHash) return false;
  for (std::size_t i = kMesenHashAt; i < kMesenAfterHash; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(data[i]))) return false;
  return true;
}

// The evidence, in bits, that `data` (of `size` bytes when known) starts the
// state of a core this unit edits; 0 when it does not. An FCEUmm header whose
// size does not match bids less, and its walk says what is wrong.
int CoreBits(const Bytes& data, std::uint64_t size, bool bare) {
  if (HasMagic(data, 0, "NESS\xff\xff\xff\xff"sv)) return 64;
  if (HasMagic(data, 0, "FCS\xff"sv)) return bare && FceummHeader(data, size) ? 64 : 32;
  if (MesenHeader(data)) return 3 * 8 + 40 * 4;
  if (!bare && HasMagic(data, 0, "NST\x1a"sv)) return 32;
  return 0;
}

// The first bytes a gzip file decodes to.
Bytes GzipPeek(const Bytes& head) { return GzipStart(head.data(), head.size(), kPeek); }

class CoreStateUnit : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    // A core's state on its own: the first Mesen's slots (its core's state,
    // screen picture and all), and the bare or gzip-compressed states of
    // older RetroArch versions and Lemuroid.
    static const FormatDescriptor descriptor{
        "libretro core",
        {},
        "Mesen 0.9 and libretro Core States",
        {".mst", ".state"},
        {},
        "  libretro   .state: a FCEUmm, QuickNES, Mesen or Nestopia core's state on\n"
        "             its own (older RetroArch versions), or inside gzip (Lemuroid)\n"
        "  Mesen 0.9  .mst (the first Mesen's slots, screen picture and all)\n",
        {},
        {}, // RetroArch's folders hold them (its descriptor), and the first Mesen's are not known
        {},
        {{}, {}, {}, false}};
    return descriptor;
  }

  // A gzip file is Mednafen's for its three bytes; one that holds a core's
  // state bids those and the core's own.
  int Bid(const Bytes& head, std::uint64_t size, std::string_view) const override {
    if (!HasMagic(head, 0, kGzipMagic)) return CoreBits(head, size, true);
    const int inner = CoreBits(GzipPeek(head), 0, false);
    return inner > 0 ? static_cast<int>(8 * kGzipMagic.size()) + inner : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    const bool gzip = HasMagic(file, 0, kGzipMagic);
    std::optional<Bytes> inflated;
    if (gzip) {
      inflated = GzipDecode(file, static_cast<std::size_t>(kLargestState));
      if (!inflated) throw Damaged("a gzip-compressed libretro core", "its data does not decode as one whole member");
    }
    const Bytes& data = gzip ? *inflated : file;
    const CoreState core{0, data.size()};
    const LibretroCore* found = CoreOf(data, core);
    if (!found)
      throw FormatError(std::string("The file is a ") + (gzip ? "gzip-compressed " : "") + "save state of " +
                        ForeignCore(data, core) + " (it edits states of " + EditedCores() + ")");
    const std::string name(found->name);
    Located located;
    const CoreRam ram = found->findRam(data, core, "a libretro " + name + " core");
    located.ramOffset = ram.offset;
    const bool standaloneMesen = !gzip && ram.screenPicture;
    const std::string form = gzip ? "gzip" : "bare";
    // A Nestopia state is the same whichever program wrote it: the
    // emulator's and its libretro core's show the same name.
    if (standaloneMesen) {
      located.kind = {"mesen-0.9", "Mesen 0.9"};
    } else if (found->id == CoreId::Nestopia) {
      located.kind = {"nestopia", "Nestopia", form};
    } else {
      located.kind = {"libretro-core", "libretro " + name + " core", form};
      located.kind.core = found->key;
    }
    if (!gzip) return located;
    located.inPlace = false;
    located.decoded = std::move(*inflated);
    return located;
  }

  // Gzip only: the changed state in a new gzip member.
  Bytes Encode(const Bytes& file, const Bytes& decoded) const override {
    if (!HasMagic(file, 0, kGzipMagic)) return StateFormat::Encode(file, decoded);
    return GzipEncode(decoded);
  }
};

} // namespace

const StateFormat& CoreStateFormat() {
  static const CoreStateUnit format;
  return format;
}

} // namespace orlen2
