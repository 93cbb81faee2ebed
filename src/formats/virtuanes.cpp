// VirtuaNES (.st0-.st9, the same names as Nesticle's: only the content
// tells them apart).
//
// A 32-byte little-endian header: "VirtuaNES ST", a reserved u16, the
// header's version (0x0200 from VirtuaNES 0.30, 0x0210 from 0.60) and the
// game's PRG ROM CRC-32 with movie fields. Then blocks, each an 8-character
// name, a reserved u16, the block's version (u16), its size (u32) and its
// data: "REG DATA", "RAM DATA", "mmu DATA", "MMC DATA", "CTR DATA",
// "SND DATA" and more. The data of "RAM DATA" starts with the 2 KiB of CPU
// RAM, then the palettes, sprite RAM and the cartridge's 8 KiB of battery
// RAM. Nothing in the file counts or checks the RAM's bytes, so they are
// edited in place.
//
// The blocks are walked as VirtuaNES's loader walks them: it stops, with
// the state loaded, at the first block name it does not know and where
// fewer bytes are left than a block's header takes. A "RAM DATA" block past
// that point is never loaded, so it is not the state's RAM; bytes after the
// last block are ignored.
//
// Version 0x0100 (VirtuaNES 0.24 and older) had a 16-byte header; the
// program that writes it is long gone and no state of it can be proven
// here, so it is refused by name.
#include "formats/codec.h"
#include "formats/extensions.h"
#include "formats/units.h"

#include <cstdio>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kMagic = "VirtuaNES ST";
constexpr std::size_t kVersionAt = 14;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kBlockHeader = 16; // name, reserved, version, size
constexpr std::string_view kRamBlock = "RAM DATA";
// CPU RAM, the two palettes (16 bytes each) and sprite RAM, which VirtuaNES
// reads from every "RAM DATA" block whatever its size says.
constexpr std::size_t kRamBlockLeast = kCpuRamSize + 16 + 16 + 256;
// The Famicom Disk System's block gives no size: its changed bytes follow
// it as a count and that many u32s.
constexpr std::string_view kDiskBlock = "DISKDATA";
constexpr std::string_view kWhat = "a VirtuaNES";
// The block names VirtuaNES's loader knows ("mmu" in small letters).
constexpr std::string_view kKnownBlocks[] = {"REG DATA", "RAM DATA", "mmu DATA", "MMC DATA",
                                             "CTR DATA", "SND DATA", "DISKDATA", "EXCTRDAT"};

bool KnownBlock(const Bytes& file, std::size_t at) {
  for (std::string_view name : kKnownBlocks)
    if (HasMagic(file, at, name)) return true;
  return false;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The offset of CPU RAM: the data of the one "RAM DATA" block.
std::size_t FindRam(const Bytes& file) {
  if (file.size() < kHeaderSize) throw Damaged(kWhat, "its header is cut short");
  const unsigned version = file[kVersionAt] | file[kVersionAt + 1] << 8;
  if (version != 0x0200 && version != 0x0210)
    throw FormatError("The file is a VirtuaNES save state of header version " + Hex4(version) +
                      ", which this program does not edit");
  std::size_t ram = 0;
  bool found = false;
  std::size_t at = kHeaderSize;
  // Where VirtuaNES stops: the file's end, bytes too few for a block's
  // header, or a name it does not know.
  for (; file.size() - at >= kBlockHeader && KnownBlock(file, at);) {
    std::uint64_t size = *Le32(file, at + 12);
    const std::size_t data = at + kBlockHeader;
    if (HasMagic(file, at, kDiskBlock) && size == 0) {
      const auto changed = Le32(file, data);
      if (!changed) throw Damaged(kWhat, "the disk block is cut short");
      size = 4 + std::uint64_t{4} * *changed;
    }
    if (size > file.size() - data) throw Damaged(kWhat, "a block runs past the end of the file");
    if (HasMagic(file, at, kRamBlock)) {
      if (found) throw Damaged(kWhat, "it holds two RAM blocks");
      if (size < kRamBlockLeast)
        throw Damaged(kWhat, "its RAM block holds " + std::to_string(size) + " bytes, fewer than the " +
                                 std::to_string(kRamBlockLeast) + " VirtuaNES reads");
      ram = data;
      found = true;
    }
    at = data + static_cast<std::size_t>(size);
  }
  if (!found && file.size() - at >= kBlockHeader)
    throw Damaged(kWhat, "it holds no RAM block where VirtuaNES reads one: VirtuaNES stops at offset " +
                             std::to_string(at) + ", a block whose name it does not know");
  if (!found) throw Damaged(kWhat, "it holds no RAM block");
  return ram;
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// VirtuaNES's blocks after its 32-byte header: the registers' block first.
bool VirtuaNesBlocks(const Bytes& head, std::uint64_t) { return HasMagic(head, 32, "REG DATA"sv); }

class VirtuaNes : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    // VirtuaNES names its slots as Nesticle does. A file with a header of its
    // own is recognised by its content alone: a VirtuaNES state named .st0 is
    // VirtuaNES's.
    static const FormatDescriptor descriptor{"VirtuaNES",
                                             kWhat,
                                             "VirtuaNES Save States",
                                             Numbered(".st", '0', '9'),
                                             {},
                                             "  VirtuaNES  .st0 to .st9 (told from Nesticle's by their header)\n",
                                             {VirtuaNesBlocks},
                                             {{}, {}, {}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    return HasMagic(head, 0, kMagic) ? 8 * static_cast<int>(kMagic.size()) : 0;
  }
  Located Locate(const Bytes& file, std::uint64_t) const override {
    Located located;
    located.kind = {"VirtuaNES"};
    located.ramOffset = FindRam(file);
    return located;
  }
};

} // namespace

const StateFormat& VirtuaNesFormat() {
  static const VirtuaNes format;
  return format;
}

} // namespace orlen2
