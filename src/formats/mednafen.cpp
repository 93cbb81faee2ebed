// Mednafen (.mc0-.mc9, the automatic state .mca).
//
// The whole file is one gzip member, or the state as it is when Mednafen's
// compression level is -1. The state starts with a 32-byte header:
// "MDFNSVST", the time (8 bytes), the version, the total length with the
// header (its top bit set when the emulator ran on a big-endian machine),
// and the preview's width and height. The preview follows (3 bytes a
// pixel), then sections: a 32-byte name padded with NULs and a size. A
// section holds entries of a 1-byte name length, the name, a size and the
// data; entry "RAM" of section "CPU" is CPU RAM.
//
// Every number is little-endian whatever the top bit says: Mednafen reads
// and writes the lengths, section sizes and entry sizes as little-endian and
// the bit only tells the byte order of multi-byte variables. RAM is bytes.
//
// Mednafen itself refuses a header length under 32, a version under 0x900,
// a state shorter than its header length and a section name given twice. It
// skips an entry of the wrong size and anything after the header's length,
// and lets the last section run past that length. We refuse all of those:
// a state Mednafen wrote fits exactly.
#include "formats/codec.h"
#include "formats/extensions.h"
#include "formats/units.h"

#include <set>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kSectionHeaderSize = 36;    // name, size
constexpr std::uint32_t kLengthMask = 0x7FFFFFFF; // the top bit is the byte-order flag
constexpr std::uint32_t kOldestVersion = 0x900;
constexpr std::string_view kMagic = "MDFNSVST";
constexpr std::string_view kOldMagic = "MEDNAFENSVESTATE"; // states of Mednafen before 0.9
constexpr std::string_view kGzipMagic = "\x1f\x8b\x08";
constexpr std::string_view kWhat = "a Mednafen";

// A name as Mednafen compares it: up to its first NUL.
std::string CName(const Bytes& bytes, std::size_t offset, std::size_t length) {
  std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
  return name.substr(0, name.find('\0'));
}

// A name fit for a message: a damaged state may hold any bytes.
std::string Shown(std::string name) {
  for (char& c : name)
    if (c < 0x20 || c > 0x7E) c = '?';
  return name;
}

// The offset of the RAM entry's data in the entries [begin, end) of the CPU section.
std::size_t FindRamEntry(const Bytes& state, std::size_t begin, std::size_t end) {
  std::size_t ram = 0;
  bool found = false;
  for (std::size_t entry = begin; entry < end;) {
    const std::size_t nameLength = state[entry];
    if (end - entry < 1 + nameLength + 4) throw Damaged(kWhat, "an entry header runs past the end of its section");
    const std::uint32_t size = *Le32(state, entry + 1 + nameLength);
    const std::size_t data = entry + 1 + nameLength + 4;
    if (size > end - data) throw Damaged(kWhat, "an entry runs past the end of its section");
    if (CName(state, entry + 1, nameLength) == "RAM") {
      if (found) throw Damaged(kWhat, "it holds CPU RAM twice");
      if (size != kCpuRamSize)
        throw Damaged(kWhat, "its CPU RAM is " + std::to_string(size) + " bytes, not " + std::to_string(kCpuRamSize));
      ram = data;
      found = true;
    }
    entry = data + size;
  }
  if (!found) throw Damaged(kWhat, "it holds no CPU RAM");
  return ram;
}

// The offset of CPU RAM in a whole unpacked state.
std::size_t FindRam(const Bytes& state) {
  if (state.size() < kHeaderSize) throw Damaged(kWhat, "its header is cut short");
  const std::uint32_t version = *Le32(state, 16);
  // Mednafen compares the version as a signed number.
  if (version < kOldestVersion || version > 0x7FFFFFFF) throw Damaged(kWhat, "its header gives an unknown version");
  const std::uint32_t total = *Le32(state, 20) & kLengthMask;
  if (total != state.size()) throw Damaged(kWhat, "the length in its header is not the state's length");
  const std::uint64_t pixels = std::uint64_t{*Le32(state, 24)} * *Le32(state, 28);
  if (pixels > (state.size() - kHeaderSize) / 3)
    throw Damaged(kWhat, "its preview image runs past the end of the state");
  const std::size_t preview = static_cast<std::size_t>(pixels) * 3;

  std::set<std::string> names;
  std::size_t ram = 0;
  bool found = false;
  for (std::size_t section = kHeaderSize + preview; section < state.size();) {
    if (state.size() - section < kSectionHeaderSize) throw Damaged(kWhat, "a section header is cut short");
    const std::string name = CName(state, section, 32);
    const std::uint32_t size = *Le32(state, section + 32);
    const std::size_t begin = section + kSectionHeaderSize;
    if (size > state.size() - begin) throw Damaged(kWhat, "a section runs past the end of the state");
    if (!names.insert(name).second) throw Damaged(kWhat, "it holds section \"" + Shown(name) + "\" twice");
    if (name == "CPU") {
      ram = FindRamEntry(state, begin, begin + size);
      found = true;
    }
    section = begin + size;
  }
  if (!found) throw Damaged(kWhat, "it has no CPU section");
  return ram;
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// A plain Mednafen state after its magic and time: a version Mednafen
// writes, and the length of the whole file.
bool MednafenHeader(const Bytes& head, std::uint64_t size) {
  const auto version = Le32(head, 16);
  const auto length = Le32(head, 20);
  return version && length && *version >= 0x900 && *version < 0x1000000 && (*length & 0x7FFFFFFF) == size && size > 32;
}

// A gzip-compressed Mednafen state after gzip's 10-byte header: a bare
// deflate stream that decodes to Mednafen's magic.
bool MednafenDeflate(const Bytes& head, std::uint64_t) {
  return head.size() > 10 && HasMagic(InflateStart(head.data() + 10, head.size() - 10, 8, true), 0, "MDFNSVST"sv);
}

class Mednafen : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"Mednafen",
                                             kWhat,
                                             "Mednafen Save States",
                                             Join({Numbered(".mc", '0', '9'), {".mca"}}),
                                             {},
                                             "  Mednafen   .mc0 to .mc9, .mca (gzip or plain)\n",
                                             {MednafenHeader, MednafenDeflate},
                                             {InVariable("MEDNAFEN_HOME", "mcs", ".mednafen")},
                                             {InVariable("MEDNAFEN_HOME", "mcs"), BesideProgram("mednafen", "mcs")},
                                             {"application/x-mednafen-savestate", "Mednafen save state", {}, true}};
    return descriptor;
  }

  // The whole magic string, or gzip's three bytes: a gzip file is taken for
  // a Mednafen state until its data says otherwise.
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    if (HasMagic(head, 0, kOldMagic)) return static_cast<int>(8 * kOldMagic.size());
    if (HasMagic(head, 0, kMagic)) return static_cast<int>(8 * kMagic.size());
    if (HasMagic(head, 0, kGzipMagic)) return static_cast<int>(8 * kGzipMagic.size());
    return 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    Located located;
    if (!HasMagic(file, 0, kGzipMagic)) {
      RefuseOld(file);
      if (!HasMagic(file, 0, kMagic)) throw FormatError("The file is not a Mednafen save state");
      // Nothing depends on the RAM's bytes: no checksum, and the lengths stay.
      located.kind = {"mednafen", "Mednafen", "uncompressed"};
      located.ramOffset = FindRam(file);
      return located;
    }
    auto state = GzipDecode(file, static_cast<std::size_t>(kLargestState));
    // Not one whole gzip member: damaged, cut short, followed by other
    // bytes, or far larger than any state.
    if (!state) throw Damaged(kWhat, "its gzip-compressed data does not decode as one whole member");
    if (!HasMagic(*state, 0, kMagic)) {
      RefuseOld(*state);
      throw FormatError("The file is a gzip-compressed file, not a save state this program knows");
    }
    located.kind = {"mednafen", "Mednafen", "compressed"};
    located.inPlace = false;
    located.ramOffset = FindRam(*state);
    located.decoded = std::move(*state);
    return located;
  }

  // Compressed states only: the changed state in a new gzip member (Mednafen
  // reads it whatever the gzip header's time and name).
  Bytes Encode(const Bytes& file, const Bytes& decoded) const override {
    if (!HasMagic(file, 0, kGzipMagic)) return StateFormat::Encode(file, decoded);
    return GzipEncode(decoded);
  }

private:
  static void RefuseOld(const Bytes& state) {
    if (HasMagic(state, 0, kOldMagic))
      throw FormatError("The file is a save state of a Mednafen version older than 0.9, which this program cannot "
                        "edit");
  }
};

} // namespace

const StateFormat& MednafenFormat() {
  static const Mednafen format;
  return format;
}

} // namespace orlen2
