// Nintendulator (.ns0-.ns9).
//
// A 16-byte header: "NSS", 0x1A, the format's version as four ASCII digits
// ("0950" to "0975", then "1001" to "1004"), the size of what follows the
// header (u32, little-endian) and the kind: "NSAV" a state, "NREC" a state
// taken while a movie records or plays, "NMOV" a movie. Then blocks, each a
// 4-character tag, a u32 size and the data: "CPUS", "PPUS", "APUS", "CONT",
// "NPRA" (battery RAM) and more. "CPUS" holds ten bytes of registers, then
// the 2 KiB of CPU RAM, in every version. Nothing checks the RAM's bytes, so
// they are edited in place.
//
// Nintendulator loads a state block by block until the header's size is
// used up, and calls one whose size is not what it reads damaged; so the
// size in the header must be the file's, and "CPUS" exactly its size.
#include "formats/codec.h"
#include "formats/extensions.h"
#include "formats/units.h"

#include <cctype>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kMagic("NSS\x1a", 4);
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kBlockHeader = 8;
constexpr std::size_t kRegisters = 10;
constexpr std::string_view kCpuBlock = "CPUS";
// The versions Nintendulator loads; "1004" is the newest.
constexpr int kOldest = 950;
constexpr int kNewest = 1004;
constexpr std::string_view kWhat = "a Nintendulator";

bool Digits(const Bytes& head) {
  if (head.size() < 8) return false;
  for (std::size_t i = 4; i < 8; ++i)
    if (!std::isdigit(head[i])) return false;
  return true;
}

// The offset of CPU RAM, ten bytes into the one "CPUS" block.
std::size_t FindRam(const Bytes& file) {
  if (file.size() < kHeaderSize) throw Damaged(kWhat, "its header is cut short");
  const int version = (file[4] - '0') * 1000 + (file[5] - '0') * 100 + (file[6] - '0') * 10 + (file[7] - '0');
  const std::string kind(file.begin() + 12, file.begin() + 16);
  if (kind == "NMOV") throw FormatError("The file is a Nintendulator movie, which this program does not edit");
  if (version < kOldest || version > kNewest)
    throw FormatError("The file is a Nintendulator save state of version " + std::to_string(version) +
                      ", which this program does not edit");
  if (kind != "NSAV" && kind != "NREC") throw Damaged(kWhat, "its kind is neither NSAV nor NREC");
  if (*Le32(file, 8) != file.size() - kHeaderSize) throw Damaged(kWhat, "the size in its header is not the file's");
  std::size_t ram = 0;
  bool found = false;
  for (std::size_t at = kHeaderSize; at < file.size();) {
    if (file.size() - at < kBlockHeader) throw Damaged(kWhat, "a block's header is cut short");
    const std::uint32_t size = *Le32(file, at + 4);
    const std::size_t data = at + kBlockHeader;
    if (size > file.size() - data) throw Damaged(kWhat, "a block runs past the end of the file");
    if (HasMagic(file, at, kCpuBlock)) {
      if (found) throw Damaged(kWhat, "it holds two CPU blocks");
      if (size != kRegisters + kCpuRamSize)
        throw Damaged(kWhat, "its CPU block holds " + std::to_string(size) + " bytes, not " +
                                 std::to_string(kRegisters + kCpuRamSize));
      ram = data + kRegisters;
      found = true;
    }
    at = data + size;
  }
  if (!found) throw Damaged(kWhat, "it holds no CPU block");
  return ram;
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// Nintendulator's blocks after its 16-byte header: the CPU's first, with
// its registers and 2 KiB of RAM.
bool NintendulatorBlocks(const Bytes& head, std::uint64_t) {
  return HasMagic(head, 16, "CPUS"sv) && Le32(head, 20) == 10 + kCpuRamSize;
}

class Nintendulator : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    // Nintendulator's .ns1-.ns9 are Nestopia's too.
    static const FormatDescriptor descriptor{"Nintendulator",
                                             kWhat,
                                             "Nintendulator Save States",
                                             Numbered(".ns", '0', '9'),
                                             {},
                                             "  Nintendulator\n"
                                             "             .ns0 to .ns9\n",
                                             {NintendulatorBlocks},
                                             {},
                                             {InVariable("APPDATA", "Nintendulator/States")},
                                             {{}, {}, {}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    return HasMagic(head, 0, kMagic) && Digits(head) ? 64 : 0;
  }
  Located Locate(const Bytes& file, std::uint64_t) const override {
    Located located;
    located.kind = {"nintendulator", "Nintendulator"};
    located.ramOffset = FindRam(file);
    return located;
  }
};

} // namespace

const StateFormat& NintendulatorFormat() {
  static const Nintendulator format;
  return format;
}

} // namespace orlen2
