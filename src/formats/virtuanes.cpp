// VirtuaNES (.st0-.st9, the same names as Nesticle's: only the content
// tells them apart).
//
// A 32-byte little-endian header: "VirtuaNES ST", a reserved u16, the
// header's version (0x0200 from VirtuaNES 0.30, 0x0210 from 0.60) and the
// game's PRG ROM CRC-32 with movie fields. Then blocks, each an 8-character
// name, a reserved u16, the block's version (u16), its size (u32) and its
// data: "REG DATA", "RAM DATA", "MMU DATA", "MMC DATA", "CTR DATA",
// "SND DATA" and more. The data of "RAM DATA" starts with the 2 KiB of CPU
// RAM, then the palettes, sprite RAM and the cartridge's 8 KiB of battery
// RAM. Nothing in the file counts or checks the RAM's bytes, so they are
// edited in place.
//
// The blocks are walked as VirtuaNES 0.97's loader (NES::ReadState) walks
// them. It reads each block by its own structure and never looks at the
// size the block gives, so neither does the walk (but for the RAM block,
// whose battery RAM is there only for a game that has it: its size says
// which). The loader stops, with the state loaded, at a block name it does
// not know and where fewer bytes are left than a block's header takes; a
// block that runs past the file's end fails the load. Every "RAM DATA"
// block it reads overwrites the RAM, so the last one is the state's. It
// reads "DISKDATA" only for a game on a disk and stops there for any other
// game, so a RAM block after one is loaded or not by the game: such a
// state is refused. VirtuaNES 0.97 names the bank block "MMU DATA", the
// later fork whose state is the fixture "mmu DATA": both are read.
//
// Version 0x0100 (VirtuaNES 0.24 and older) had a 16-byte header; the
// program that writes it is long gone and no state of it can be proven
// here, so it is refused by name.
#include "formats/codec.h"
#include "formats/extensions.h"
#include "formats/units.h"

#include <optional>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kMagic = "VirtuaNES ST";
constexpr std::size_t kVersionAt = 14;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kBlockHeader = 16; // name, reserved, version, size
constexpr std::string_view kWhat = "a VirtuaNES";

// What the loader reads of each block after its header.
constexpr std::size_t kRegisters = 96;                         // REGSTAT, block version 0x0200 on
constexpr std::size_t kRamBlock = kCpuRamSize + 16 + 16 + 256; // RAMSTAT: RAM, palettes, sprite RAM
constexpr std::size_t kBatteryRam = 8 * 1024;                  // after RAMSTAT, for a game with battery RAM
constexpr std::size_t kBanks = 68;                             // MMUSTAT, then the banks it names
constexpr std::size_t kCpuBank = 8 * 1024;
constexpr std::size_t kNameTables = 4 * 1024;
constexpr std::size_t kCharacterRam = 4 * 1024;
constexpr std::size_t kMapper = 256;
constexpr std::size_t kPads = 32;
constexpr std::size_t kSound = 0x800;
constexpr std::size_t kExtraPads = 4;

// A bank the MMU block holds a copy of: a CPU bank of any type but ROM (0);
// for the oldest block version bank 3 only as RAM (0xFF) or DRAM (1).
bool CpuBankSaved(unsigned blockVersion, std::size_t bank, std::uint8_t type) {
  if (blockVersion == 0x0100 && bank == 3) return type == 0xFF || type == 0x01;
  return (blockVersion == 0x0100 || blockVersion == 0x0200) && type != 0x00;
}

// The MMU block's length as the loader reads it, from its table of banks.
std::size_t BankBlockLength(const Bytes& file, std::size_t data, unsigned blockVersion) {
  if (file.size() - data < kBanks) throw Damaged(kWhat, "a block runs past the end of the file");
  std::size_t length = kBanks + kNameTables;
  for (std::size_t bank = 3; bank < 8; ++bank)
    if (CpuBankSaved(blockVersion, bank, file[data + bank])) length += kCpuBank;
  for (std::size_t i = 0; i < 8; ++i)
    if (file[data + 60 + i] != 0) length += kCharacterRam;
  // The loader fails on a PPU bank of a type it does not know.
  for (std::size_t i = 0; i < 12; ++i) {
    const std::uint8_t type = file[data + 24 + i];
    if (type != 0x00 && type != 0x01 && type != 0x02 && type != 0x03 && type != 0x80)
      throw Damaged(kWhat, "VirtuaNES would not load it: its bank block names a kind of video memory it does not know");
  }
  return length;
}

std::string Thousands(std::size_t value) {
  std::string text = std::to_string(value);
  for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, ",");
  return text;
}

// Where CPU RAM lies: the data of the last "RAM DATA" block the loader reads.
std::size_t FindRam(const Bytes& file) {
  if (file.size() < kHeaderSize) throw Damaged(kWhat, "its header is cut short");
  const unsigned version = file[kVersionAt] | file[kVersionAt + 1] << 8;
  if (version == 0x0100)
    throw FormatError("The file is a save state of VirtuaNES 0.24 or older, which this program does not edit");
  if (version != 0x0200 && version != 0x0210)
    throw FormatError("The file is a VirtuaNES save state of a version this program does not know, which it does "
                      "not edit");
  std::optional<std::size_t> ram;
  bool pastDisk = false; // whether the walk has gone past a disk block
  for (std::size_t at = kHeaderSize; file.size() - at >= kBlockHeader;) {
    const std::size_t data = at + kBlockHeader;
    const unsigned blockVersion = file[at + 10] | file[at + 11] << 8;
    const auto named = [&](std::string_view name) { return HasMagic(file, at, name); };
    std::uint64_t length;
    if (named("REG DATA"sv)) {
      if (blockVersion < 0x0200)
        throw FormatError("The file is a save state of an early VirtuaNES, which this program does not edit");
      length = kRegisters;
    } else if (named("RAM DATA"sv)) {
      const std::uint64_t told = *Le32(file, at + 12);
      if (told != kRamBlock && told != kRamBlock + kBatteryRam)
        throw Damaged(kWhat, "its memory block is " + Thousands(told) + " bytes long, a size VirtuaNES never writes");
      if (pastDisk)
        throw FormatError("The file is a VirtuaNES save state whose game memory VirtuaNES loads only if the game is on "
                          "a disk, which this program cannot tell; it does not edit it");
      length = told;
      ram = data;
    } else if (named("MMU DATA"sv) || named("mmu DATA"sv)) {
      length = BankBlockLength(file, data, blockVersion);
    } else if (named("MMC DATA"sv)) {
      length = kMapper;
    } else if (named("CTR DATA"sv)) {
      length = kPads;
    } else if (named("SND DATA"sv)) {
      length = kSound;
    } else if (named("EXCTRDAT"sv)) {
      length = kExtraPads;
    } else if (named("DISKDATA"sv)) {
      // A count of changed disk bytes, then that many u32s.
      const auto changed = Le32(file, data);
      if (!changed) throw Damaged(kWhat, "the disk block is cut short");
      length = 4 + std::uint64_t{4} * *changed;
      pastDisk = true;
    } else {
      break; // a name the loader does not know: it stops here
    }
    if (length > file.size() - data) throw Damaged(kWhat, "a block runs past the end of the file");
    at = data + static_cast<std::size_t>(length);
  }
  if (!ram) throw Damaged(kWhat, "VirtuaNES would load no game memory from it");
  return *ram;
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
                                             {},
                                             {BesideProgram("VirtuaNES", "state")},
                                             {{}, {}, {}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    return HasMagic(head, 0, kMagic) ? 8 * static_cast<int>(kMagic.size()) : 0;
  }
  Located Locate(const Bytes& file, std::uint64_t) const override {
    Located located;
    located.kind = {"virtuanes", "VirtuaNES"};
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
