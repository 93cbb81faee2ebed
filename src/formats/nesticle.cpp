// Nesticle (.st0-.st9): no header at all. CPU RAM lies at offset 0x2000,
// after the cartridge's 8 KiB of battery RAM, so the first bytes of a state
// are whatever the game keeps there.
//
// With no header to go by, a file is taken for a Nesticle state only when
// no other unit claims it and it has all three signs every real state has:
// - the name Nesticle gives its states, <game>.st0 to <game>.st9 (in
//   capitals or not). VirtuaNES names its own slots after Nesticle's, and
//   Little John's loader of Nesticle's states looks for .st1 to .st9.
// - a size a state can have. The NES's CPU addresses 64 KiB and its PPU
//   16 KiB; a state of the machine holds part of each and its registers, so
//   it is always under 128 KiB. Game images of the later consoles and disc
//   images are larger.
// - CPU RAM that a running game left: never one byte value from end to end,
//   as in a file of zeros or of 0xFF. The battery RAM before it may hold
//   anything, zeros and text included.
// The two layouts the sources give agree up to the PPU's name tables
// (battery RAM, CPU RAM, the registers, sprite RAM, the pattern and name
// tables), and those may hold anything. The palette, whose bytes are all
// below 0x40 in the NES, they put apart: at 0x5907 in Little John's loader
// of Nesticle's states, which masks each byte it reads to six bits, and at
// 0x6807 in VirtuaNES's description of the state a Nesticle movie starts
// from. With no two sources agreeing on it, the palette is no sign here.
#include "formats/extensions.h"
#include "formats/units.h"

#include <algorithm>

namespace orlen2 {
namespace {

constexpr std::uint64_t kRamOffset = kNesticleRamOffset;
constexpr std::uint64_t kLargestNesticleState = 128 * 1024;

// The RAM bytes `head` holds of a file of `size` bytes.
std::pair<const std::uint8_t*, const std::uint8_t*> RamIn(const Bytes& head, std::uint64_t size) {
  const std::uint64_t end = std::min<std::uint64_t>({size, head.size(), kRamOffset + kCpuRamSize});
  if (end <= kRamOffset) return {nullptr, nullptr};
  return {head.data() + kRamOffset, head.data() + end};
}

class Nesticle : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    // Nesticle's filter is the one its own program offered, "*.st*". Its
    // slots' names, .st0 to .st9, are those VirtuaNES names its own slots
    // after (Little John's Nesticle loader looks for .st1 to .st9 too); a
    // file with no header of its own is taken for a Nesticle state only under
    // one of them.
    static const FormatDescriptor descriptor{
        "Nesticle",
        {},
        "Nesticle Saved State Files",
        Numbered(".st", '0', '9'),
        "*.st*",
        "  Nesticle   .st0 to .st9 (no header: a file no other format claims, named\n"
        "             .st0 to .st9 as Nesticle names its states, of at most 128 KiB,\n"
        "             whose CPU RAM is not one byte value throughout)\n",
        {},
        {}, // beside the game
        {},
        {"application/x-nesticle-savestate", "Nesticle save state", {}, true}};
    return descriptor;
  }
  // The least evidence there is, and only for a file that may be one.
  int Bid(const Bytes& head, std::uint64_t size, std::string_view fileName) const override {
    return NamedAs(Descriptor(), fileName) && NesticleDoubt(head, size).empty() ? 1 : 0;
  }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes&, std::uint64_t fileSize) const override {
    // A game's battery save (.sav) is 2, 4 or 8 KiB: all of it would be a
    // state's battery RAM, with no game after it.
    if (fileSize <= kRamOffset && fileSize >= 2048 && (fileSize & (fileSize - 1)) == 0)
      throw FormatError("The file is " + std::to_string(fileSize / 1024) +
                        " KiB long, the size of a game's battery save (.sav), not a save state");
    Located located;
    located.kind = {"nesticle", "Nesticle"};
    located.ramOffset = kRamOffset;
    // A short file holds less of the RAM; the caller refuses what it needs
    // and cannot find.
    located.ramLength = fileSize > kRamOffset ? std::min<std::uint64_t>(kCpuRamSize, fileSize - kRamOffset) : 0;
    return located;
  }
};

} // namespace

std::string NesticleDoubt(const Bytes& head, std::uint64_t size) {
  if (size > kLargestNesticleState) return "at more than 128 KiB it is larger than a Nesticle state can be";
  const auto [first, last] = RamIn(head, size);
  if (first == last || std::any_of(first, last, [first = first](std::uint8_t b) { return b != *first; })) return {};
  return "where a Nesticle state keeps the game's memory it holds one byte value throughout, which no running game "
         "leaves";
}

const StateFormat& NesticleFormat() {
  static const Nesticle format;
  return format;
}

} // namespace orlen2
