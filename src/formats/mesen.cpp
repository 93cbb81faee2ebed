// Mesen 2 (.mss).
//
// "MSS", then little-endian 4-byte numbers: the emulator's version, the
// format version and the console type. Then a preview of the screen (the
// frame buffer's size, width, height, scale x 100 and a zlib stream with
// its length in front), the ROM's file name with its length in front, and a
// flag byte. With the flag 1 the body follows as one zlib stream after its
// decoded and compressed sizes; with 0 it runs plainly to the end of the
// file. The body is a run of records, each a NUL-terminated key, a 4-byte
// size and the value; Mesen keeps CPU RAM in the record
// memoryManager.internalRam.
//
// Mesen refuses a body whose decoded size is off by a single byte, and
// loads without a word but applies nothing when the RAM record has another
// size or is missing. So every header field stays as found, the sizes are
// exact, and no record ever changes its size or place.
#include "formats/codec.h"
#include "formats/units.h"

#include <string>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kFormatVersionAt = 7;
constexpr std::size_t kConsoleTypeAt = 11;
constexpr std::size_t kPreviewAt = 15;
constexpr std::size_t kPreviewHeader = 20;  // five numbers; the last is the stream's length
constexpr std::uint32_t kFormatVersion = 4; // 3 and below have a 40-byte hash before the console type
constexpr std::uint32_t kNes = 2;
constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kCompressed = 1;
constexpr std::size_t kSizesLength = 8; // decoded and compressed size after the flag
constexpr std::string_view kRamKey = "memoryManager.internalRam";
constexpr std::string_view kMagic = "MSS";
constexpr std::string_view kWhat = "a Mesen";

std::string Refusal(const std::string& what) {
  return "The file is a Mesen save state " + what + ", which this program cannot edit";
}

// The consoles of Mesen's ConsoleType, for the message that refuses them.
std::string ConsoleName(std::uint32_t type) {
  switch (type) {
  case 0: return "for the SNES";
  case 1: return "for the Game Boy";
  case 3: return "for the PC Engine";
  case 4: return "for the Master System";
  case 5: return "for the Game Boy Advance";
  case 6: return "for the WonderSwan";
  default: return "for console type " + std::to_string(type);
  }
}

// The offset of the flag byte in front of the body. Throws for damage and
// for states this program does not edit.
std::size_t FindFlag(const Bytes& file) {
  if (file.size() < kPreviewAt) throw Damaged(kWhat, "its header is cut short");
  const std::uint32_t version = *Le32(file, kFormatVersionAt);
  if (version != kFormatVersion) throw FormatError(Refusal("of format version " + std::to_string(version)));
  const std::uint32_t console = *Le32(file, kConsoleTypeAt);
  if (console != kNes) throw FormatError(Refusal(ConsoleName(console)));
  const auto preview = Le32(file, kPreviewAt + kPreviewHeader - 4);
  if (!preview) throw Damaged(kWhat, "its preview is cut short");
  std::size_t at = kPreviewAt + kPreviewHeader;
  if (*preview > file.size() - at) throw Damaged(kWhat, "its preview runs past the end of the file");
  at += *preview;
  const auto name = Le32(file, at);
  if (!name) throw Damaged(kWhat, "the ROM name is cut short");
  at += 4;
  if (*name > file.size() - at) throw Damaged(kWhat, "the ROM name runs past the end of the file");
  at += *name;
  if (at == file.size()) throw Damaged(kWhat, "the state itself is missing");
  return at;
}

// The offset of CPU RAM in `data`, whose records run from `begin` to its
// end. Keys are read the way Mesen reads them: printable, without spaces.
std::size_t FindRam(const Bytes& data, std::size_t begin) {
  std::size_t ram = 0;
  bool found = false;
  for (std::size_t key = begin; key < data.size();) {
    std::size_t nul = key;
    for (; nul < data.size() && data[nul] != 0; ++nul)
      if (data[nul] <= ' ' || data[nul] >= 127) throw Damaged(kWhat, "a record's name is not plain text");
    if (nul == data.size()) throw Damaged(kWhat, "a record's name runs past the end of the state");
    if (nul == key) throw Damaged(kWhat, "a record has no name");
    const auto size = Le32(data, nul + 1);
    if (!size) throw Damaged(kWhat, "a record's size is cut short");
    const std::size_t value = nul + 5;
    if (*size > data.size() - value) throw Damaged(kWhat, "a record runs past the end of the state");
    if (nul - key == kRamKey.size() && HasMagic(data, key, kRamKey)) {
      if (found) throw Damaged(kWhat, "it holds CPU RAM twice");
      // Mesen would load such a state and quietly keep the RAM it had.
      if (*size != kCpuRamSize)
        throw Damaged(kWhat, "its CPU RAM record holds " + std::to_string(*size) + " bytes, not 2048");
      ram = value;
      found = true;
    }
    key = value + *size;
  }
  if (!found) throw Damaged(kWhat, "it holds no CPU RAM");
  return ram;
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// Mesen 2 after its 15-byte header and the preview's buffer size: the
// preview's width, height and scale, its zlib stream, the ROM's name and a
// compression flag of 0 or 1.
bool MesenPreview(const Bytes& head, std::uint64_t) {
  const auto width = Le32(head, 19);
  const auto height = Le32(head, 23);
  const auto packed = Le32(head, 31);
  if (!width || !height || !packed || *width == 0 || *width > 1024 || *height == 0 || *height > 1024) return false;
  if (!ZlibStart(head, 35) || *packed > head.size() - 35) return false;
  const std::size_t nameAt = 35 + *packed;
  const auto name = Le32(head, nameAt);
  if (!name || *name > 4096 || *name >= head.size() - nameAt - 4) return false;
  const std::uint8_t flag = head[nameAt + 4 + *name];
  return flag == 0 || flag == 1;
}

class Mesen : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"Mesen",
                                             kWhat,
                                             "Mesen Save States",
                                             {".mss"},
                                             {},
                                             "  Mesen 2    .mss (NES states of format version 4)\n",
                                             {MesenPreview},
                                             // Its Flatpak (ca.mesen.Mesen2) keeps ~/.config/Mesen2 in a
                                             // folder of its own, where the sandbox's configuration is too.
                                             {InConfig("Mesen2/SaveStates"),
                                              InHome(".var/app/ca.mesen.Mesen2/.config/Mesen2/SaveStates"),
                                              InHome(".var/app/ca.mesen.Mesen2/config/Mesen2/SaveStates")},
                                             {InDocuments("Mesen2/SaveStates"), BesideProgram("Mesen", "SaveStates")},
                                             {"application/x-mesen-savestate", "Mesen save state", {kMagic}, true}};
    return descriptor;
  }

  // "MSS" alone is too short to tell a Mesen state from a Nesticle state
  // whose battery RAM happens to start so: a plausible format version must
  // follow too.
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    if (!HasMagic(head, 0, kMagic)) return 0;
    const auto version = Le32(head, kFormatVersionAt);
    return version && *version >= 1 && *version <= 100 ? 24 + 32 : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    const std::size_t flag = FindFlag(file);
    const std::size_t body = flag + 1;
    Located located;
    if (file[flag] == kStored) {
      // The records are the rest of the file and nothing counts their bytes:
      // the RAM can be written where it lies.
      located.kind = {"mesen2", "Mesen 2", "uncompressed"};
      located.ramOffset = FindRam(file, body);
      return located;
    }
    if (file[flag] != kCompressed)
      throw Damaged(kWhat, "its compression flag is " + std::to_string(file[flag]) + ", neither 0 nor 1");
    if (file.size() - body < kSizesLength) throw Damaged(kWhat, "the sizes of the compressed state are cut short");
    const std::uint32_t total = *Le32(file, body);
    const std::uint32_t packed = *Le32(file, body + 4);
    if (total == 0 || total > kLargestState) throw Damaged(kWhat, "its header gives an impossible size");
    const std::size_t stream = body + kSizesLength;
    if (packed > file.size() - stream) throw Damaged(kWhat, "the compressed state is cut short");
    if (packed < file.size() - stream) throw Damaged(kWhat, "something follows the compressed state");
    auto data = ZlibDecode(file.data() + stream, packed, total);
    if (!data) throw Damaged(kWhat, "the compressed state does not decode to the size in its header");
    located.kind = {"mesen2", "Mesen 2", "compressed"};
    located.inPlace = false;
    located.ramOffset = FindRam(*data, 0);
    located.decoded = std::move(*data);
    return located;
  }

  // Compressed states only: everything up to the flag as found, then the
  // two sizes and a new stream.
  Bytes Encode(const Bytes& file, const Bytes& decoded) const override {
    const std::size_t flag = FindFlag(file);
    if (file[flag] != kCompressed) throw FormatError("Uncompressed Mesen states are edited in place");
    const Bytes packed = ZlibEncode(decoded.data(), decoded.size());
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(flag + 1 + kSizesLength));
    PutLe32(out, flag + 1, static_cast<std::uint32_t>(decoded.size()));
    PutLe32(out, flag + 5, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
  }
};

} // namespace

const StateFormat& MesenFormat() {
  static const Mesen format;
  return format;
}

} // namespace orlen2
