// The table of magic numbers of files that are no save state. A Nesticle
// state starts with the game's 8 KiB of battery RAM, which may hold
// anything, so every kind here is known by a whole magic string (four
// bytes or more, or fewer with a check of the numbers around them), never
// by a chance match of two bytes.
#include "formats/file_kinds.h"

#include "formats/codec.h"

#include <algorithm>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

struct Mark {
  std::size_t at = 0;
  std::string_view bytes;
};
// What no magic string says: the numbers around it.
using Check = bool (*)(const Bytes& head, std::uint64_t size);

struct Kind {
  constexpr Kind(std::string_view what_, Mark mark_, Mark also_ = {}, Check check_ = nullptr, int checkBits_ = 0)
      : what(what_), mark(mark_), also(also_), check(check_), checkBits(checkBits_) {}
  std::string_view what;
  Mark mark;
  Mark also;   // a second string some kinds need
  Check check; // and what it is worth, in bits
  int checkBits;
  bool otherState = false; // another system's save state or movie: "edits only NES save states"
};

// Another system's or emulator's state or movie, refused as not an NES one.
constexpr Kind OtherState(std::string_view what, Mark mark, Mark also = {}, Check check = nullptr, int checkBits = 0) {
  Kind kind(what, mark, also, check, checkBits);
  kind.otherState = true;
  return kind;
}

// Stella (Atari 2600) begins a state or a movie with its header as a
// string: a 32-bit length, 13, then eight digits of the version and
// "state" or "movie".
bool StellaVersion(const Bytes& head, std::uint64_t) {
  if (head.size() < 17) return false;
  for (std::size_t i = 4; i < 12; ++i)
    if (head[i] < '0' || head[i] > '9') return false;
  return true;
}

// A Windows program: "MZ", then the offset of the "PE" header at 0x3C.
bool PeHeader(const Bytes& head, std::uint64_t) {
  const auto pe = Le32(head, 0x3C);
  return pe && *pe >= 0x40 && HasMagic(head, *pe, "PE\0\0"sv);
}

// The marker after JPEG's start of image.
bool JpegMarker(const Bytes& head, std::uint64_t) { return head.size() > 3 && head[3] >= 0xC0 && head[3] != 0xFF; }

// A BMP file gives its own size, reserved zeros and a known header size.
bool BmpHeader(const Bytes& head, std::uint64_t size) {
  const auto told = Le32(head, 2);
  const auto reserved = Le32(head, 6);
  const auto info = Le32(head, 14);
  if (!told || !reserved || !info || *told != size || *reserved != 0) return false;
  constexpr std::uint32_t kInfoSizes[] = {12, 40, 52, 56, 64, 108, 124};
  return std::find(std::begin(kInfoSizes), std::end(kInfoSizes), *info) != std::end(kInfoSizes);
}

// A RIFF file of another form: its size must be the file's.
bool RiffSize(const Bytes& head, std::uint64_t size) {
  const auto told = Le32(head, 4);
  return told && (*told + std::uint64_t{8} == size || *told + std::uint64_t{9} == size);
}

// An MP4 box: a sensible size in front of "ftyp", a printable brand after it.
bool FtypBox(const Bytes& head, std::uint64_t) {
  if (head.size() < 12) return false;
  const std::uint32_t box = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 | head[2] << 8 | head[3];
  if (box < 12 || box > 4096 || box % 4 != 0) return false;
  return std::all_of(head.begin() + 8, head.begin() + 12, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// bzip2's block size, '1' to '9'.
bool BzipLevel(const Bytes& head, std::uint64_t) { return head.size() > 3 && head[3] >= '1' && head[3] <= '9'; }

// The length of the MPEG audio (Layer III) frame whose header is at `at`;
// 0 when there is none.
std::size_t MpegFrame(const Bytes& head, std::size_t at) {
  if (at > head.size() || head.size() - at < 4) return 0;
  const std::uint8_t* h = head.data() + at;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (h[1] >> 1) & 3;   // 1: Layer III
  const int bitrate = h[2] >> 4;
  const int rate = (h[2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3) return 0;
  constexpr int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  constexpr int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  constexpr int kRates[] = {44100, 48000, 32000};
  const int hz = kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int kbps = (version == 3 ? kMpeg1 : kMpeg2)[bitrate];
  return static_cast<std::size_t>((version == 3 ? 144000 : 72000) * kbps / hz + ((h[2] >> 1) & 1));
}

// Frame sync is 11 bits only: three whole frames in a row, each header
// where the one before ends.
bool MpegFrames(const Bytes& head, std::uint64_t) {
  std::size_t at = 0;
  for (int frame = 0; frame < 3; ++frame) {
    const std::size_t length = MpegFrame(head, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// A big-endian 16-bit number.
std::uint32_t Be16(const Bytes& head, std::size_t at) { return std::uint32_t{head[at]} << 8 | head[at + 1]; }
std::uint32_t Be32(const Bytes& head, std::size_t at) { return Be16(head, at) << 16 | Be16(head, at + 2); }

bool Printable(const Bytes& head, std::size_t at, std::size_t count) {
  if (at > head.size() || head.size() - at < count) return false;
  return std::all_of(head.begin() + static_cast<std::ptrdiff_t>(at),
                     head.begin() + static_cast<std::ptrdiff_t>(at + count),
                     [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// A Genesis game gives its system's name after "SEGA" and its maker's.
bool SegaName(const Bytes& head, std::uint64_t) { return Printable(head, 0x104, 12); }

// A SNES game's header, 32 KiB (LoROM) or 64 KiB (HiROM) in, or 512 bytes
// further behind a copier's header: a printable title, a map mode, and a
// checksum with its complement.
bool SnesHeader(const Bytes& head, std::uint64_t) {
  for (std::size_t at : {0x7FC0, 0xFFC0, 0x81C0, 0x101C0}) {
    if (head.size() < at + 0x20 || !Printable(head, at, 21)) continue;
    const std::uint8_t map = head[at + 0x15];
    const std::uint32_t complement = head[at + 0x1C] | head[at + 0x1D] << 8;
    const std::uint32_t checksum = head[at + 0x1E] | head[at + 0x1F] << 8;
    if ((map & 0xE0) == 0x20 && (complement ^ checksum) == 0xFFFF) return true;
  }
  return false;
}

// A TIFF file's first directory lies after its 8-byte header, in the file.
bool TiffDirectory(const Bytes& head, std::uint64_t size) {
  if (head.size() < 8) return false;
  const std::uint32_t at = head[0] == 'I' ? *Le32(head, 4) : Be32(head, 4);
  return at >= 8 && at < size;
}

// An icon or cursor: a count of images, and the first image's entry
// pointing just past the directory.
bool IconDirectory(const Bytes& head, std::uint64_t size) {
  if (head.size() < 22) return false;
  const std::uint32_t count = head[4] | head[5] << 8;
  const auto first = Le32(head, 18);
  const auto bytes = Le32(head, 14);
  return count > 0 && head[9] == 0 && first && *first == 6 + 16 * count && bytes && *bytes > 0 &&
         *first + std::uint64_t{*bytes} <= size;
}

// A Targa picture has no magic: its header's fields must all be sane, and
// an uncompressed one is exactly as long as they say (with or without the
// 26-byte footer of version 2, which a whole file in `head` shows too).
bool TargaHeader(const Bytes& head, std::uint64_t size) {
  if (head.size() < 18) return false;
  const std::uint8_t idLength = head[0], mapType = head[1], type = head[2], depth = head[16];
  const std::uint32_t mapLength = head[5] | head[6] << 8, mapDepth = head[7];
  const std::uint32_t width = head[12] | head[13] << 8, height = head[14] | head[15] << 8;
  const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  if (mapType > 1 || !known || width == 0 || height == 0 || (head[17] & 0xC0) != 0) return false;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if ((type == 1 || type == 9) != (mapType == 1)) return false;
  constexpr std::string_view kFooter = "TRUEVISION-XFILE.\0";
  if (size == head.size() && size >= 18 + kFooter.size() && HasMagic(head, size - kFooter.size(), kFooter)) return true;
  if (type > 3) return false;
  const std::uint64_t length = 18 + std::uint64_t{idLength} + std::uint64_t{mapLength} * ((mapDepth + 7) / 8) +
                               std::uint64_t{width} * height * ((depth + 7) / 8);
  return size == length || size == length + 26;
}

// A PCX picture: a version PCX has, run-length coding, a bit depth, a
// window whose corners are in order, a reserved zero and a plane count.
bool PcxHeader(const Bytes& head, std::uint64_t) {
  if (head.size() < 128) return false;
  const std::uint8_t version = head[1], bits = head[3], planes = head[65];
  const bool versionKnown = version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
  const bool bitsKnown = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  const std::uint32_t xMin = head[4] | head[5] << 8, yMin = head[6] | head[7] << 8;
  const std::uint32_t xMax = head[8] | head[9] << 8, yMax = head[10] | head[11] << 8;
  return versionKnown && head[2] == 1 && bitsKnown && head[64] == 0 && planes >= 1 && planes <= 4 && xMin <= xMax &&
         yMin <= yMax;
}

// A Netpbm picture: "P1" to "P7", white space, then the width's digits.
bool NetpbmHeader(const Bytes& head, std::uint64_t) {
  if (head.size() < 4 || head[1] < '1' || head[1] > '7') return false;
  const auto space = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t at = 2;
  if (!space(head[at])) return false;
  while (at < head.size() && space(head[at])) ++at;
  if (at < head.size() && head[at] == '#') return true; // a comment, as the tools write one
  return at < head.size() && head[at] >= '0' && head[at] <= '9';
}

// A Berkeley DB file: the magic of a hash, B-tree or queue database at
// byte 12, in either byte order, its version and a page size.
bool BerkeleyDb(const Bytes& head, std::uint64_t) {
  if (head.size() < 24) return false;
  for (const bool little : {true, false}) {
    const auto number = [&](std::size_t at) { return little ? *Le32(head, at) : Be32(head, at); };
    const std::uint32_t magic = number(12), version = number(16), page = number(20);
    const bool known = magic == 0x00061561 || magic == 0x00053162 || magic == 0x00042253;
    if (known && version >= 1 && version <= 20 && page >= 512 && page <= 65536 && (page & (page - 1)) == 0) return true;
  }
  return false;
}

// A TrueType or OpenType font's table directory: a table count and the
// search range that follows from it.
bool FontTables(const Bytes& head, std::uint64_t) {
  if (head.size() < 12) return false;
  const std::uint32_t tables = Be16(head, 4), range = Be16(head, 6);
  if (tables == 0 || tables > 256) return false;
  std::uint32_t power = 1;
  while (power * 2 <= tables) power *= 2;
  return range == power * 16;
}

// A WOFF font gives the file's length.
bool WoffLength(const Bytes& head, std::uint64_t size) { return head.size() >= 12 && Be32(head, 8) == size; }

// A QOI picture: 3 or 4 channels, and a colour space of 0 or 1.
bool QoiHeader(const Bytes& head, std::uint64_t) {
  return head.size() >= 14 && (head[12] == 3 || head[12] == 4) && head[13] <= 1;
}

// An SGI picture: stored plainly or run-length coded, 1 or 2 bytes a
// channel, 1 to 3 dimensions.
bool SgiHeader(const Bytes& head, std::uint64_t) {
  return head.size() >= 6 && head[2] <= 1 && (head[3] == 1 || head[3] == 2) && Be16(head, 4) >= 1 && Be16(head, 4) <= 3;
}

// A Lynx game image: its two banks' page sizes and format version 1.
bool LynxHeader(const Bytes& head, std::uint64_t) {
  return head.size() >= 10 && (head[4] | head[5]) != 0 && head[8] == 1 && head[9] == 0;
}

// An MSX game image: "AB", the start address within the cartridge's
// 0x4000-0xBFFF, and six reserved zeros.
bool MsxHeader(const Bytes& head, std::uint64_t) {
  if (head.size() < 16 || head[3] < 0x40 || head[3] > 0xBF) return false;
  return std::all_of(head.begin() + 10, head.begin() + 16, [](std::uint8_t c) { return c == 0; });
}

// A raw zlib stream (no file header of its own): a valid stream header,
// then data that decodes, 64 bytes of it at least.
bool ZlibStream(const Bytes& head, std::uint64_t size);

// A compiled Python file: the interpreter's magic number, then "\r\n".
bool PythonMagic(const Bytes& head, std::uint64_t) {
  if (head.size() < 4) return false;
  const std::uint32_t magic = head[0] | head[1] << 8;
  return (magic >= 2900 && magic < 4000) || (magic >= 20000 && magic < 63000);
}

// A Windows font (.fon) or 16-bit program: "MZ", then the offset of its
// "NE" header at 0x3C.
bool NeHeader(const Bytes& head, std::uint64_t) {
  const auto ne = Le32(head, 0x3C);
  return ne && *ne >= 0x40 && HasMagic(head, *ne, "NE"sv);
}

// An a.out program: its sections' sizes, in whole words, fit in the file.
bool AoutHeader(const Bytes& head, std::uint64_t size) {
  if (head.size() < 32) return false;
  std::uint64_t total = 32;
  for (std::size_t at : {4, 8, 16, 24, 28}) total += *Le32(head, at);
  const std::uint32_t text = *Le32(head, 4), data = *Le32(head, 8);
  return text > 0 && text % 4 == 0 && data % 4 == 0 && total <= size;
}

// Regina REXX's message table (.mtb): 0x10B and the language's number,
// then entries of a message's category, number, length and offset, each
// message starting where the one before ends.
bool ReginaMessages(const Bytes& head, std::uint64_t size) {
  constexpr std::size_t kFirst = 8, kEntry = 16, kChecked = 4;
  if (head.size() < kFirst + kChecked * kEntry || *Le32(head, 4) > 255) return false;
  for (std::size_t i = 0; i < kChecked; ++i) {
    const std::size_t at = kFirst + i * kEntry;
    const std::uint32_t length = *Le32(head, at + 8), offset = *Le32(head, at + 12);
    if (length == 0 || offset + std::uint64_t{length} > size) return false;
    if (i + 1 < kChecked && *Le32(head, at + kEntry + 12) != offset + length) return false;
  }
  return true;
}

// An OpenPGP key (a keyring's first packet): a public key packet of
// version 4 or 5 and a known algorithm, no longer than the file.
bool OpenPgpKey(const Bytes& head, std::uint64_t size) {
  if (head.size() < 12) return false;
  std::size_t body;
  std::uint64_t length;
  if (head[0] == 0x99) { // old format, two-byte length
    body = 3;
    length = Be16(head, 1);
  } else if (head[0] == 0x98 || (head[0] == 0xC6 && head[1] < 192)) { // one-byte length
    body = 2;
    length = head[1];
  } else {
    return false;
  }
  const std::uint8_t version = head[body], algorithm = head[body + 5];
  constexpr std::uint8_t kAlgorithms[] = {1, 2, 3, 16, 17, 18, 19, 22, 27, 28};
  return (version == 4 || version == 5) && length >= 12 && body + length <= size &&
         std::find(std::begin(kAlgorithms), std::end(kAlgorithms), algorithm) != std::end(kAlgorithms);
}

// A Windows code page table (.nls): a header of 13 words, at most two bytes
// a character, and its default character in the code page and in Unicode,
// each given again as the other's translation.
bool CodePageTable(const Bytes& head, std::uint64_t) {
  if (head.size() < 14 || (head[4] != 1 && head[4] != 2) || head[5] != 0) return false;
  return Be16(head, 6) == Be16(head, 12) && Be16(head, 8) == Be16(head, 10);
}

// Windows's normalization tables (.nls) begin with their own name in
// UTF-16: "normnfc.nlp".
bool NormalizationName(const Bytes& head, std::uint64_t) {
  constexpr std::string_view kEnd = ".\0n\0l\0p\0"sv;
  for (std::size_t at = 8; at + kEnd.size() <= 32; at += 2)
    if (HasMagic(head, at, kEnd)) return true;
  return false;
}

// An ICC colour profile's major version.
bool IccVersion(const Bytes& head, std::uint64_t) { return head.size() > 8 && head[8] >= 2 && head[8] <= 5; }

// A big-endian length of the whole file at byte 4 (a macOS icon).
bool BeLengthAt4(const Bytes& head, std::uint64_t size) { return head.size() >= 8 && Be32(head, 4) == size; }

// An LZMA stream (.lzma) has no magic: a properties byte, a dictionary
// size of 2^n or 2^n + 2^(n-1) bytes, and the data's length, unknown (all
// ones) or under a terabyte.
bool LzmaHeader(const Bytes& head, std::uint64_t) {
  if (head.size() < 13 || head[0] >= 9 * 5 * 5) return false;
  const std::uint32_t dictionary = *Le32(head, 1);
  bool known = false;
  for (int n = 12; n <= 30 && !known; ++n) known = dictionary == 1u << n || dictionary == (1u << n) + (1u << (n - 1));
  const bool unknownLength = std::all_of(head.begin() + 5, head.begin() + 13, [](std::uint8_t c) { return c == 0xFF; });
  const bool shortLength = head[10] == 0 && head[11] == 0 && head[12] == 0;
  return known && (unknownLength || shortLength);
}

constexpr Kind kKinds[] = {
    {"an NES game image", {0, "NES\x1a"sv}},
    {"a Famicom Disk System image", {0, "FDS\x1a"sv}},
    {"a Famicom Disk System image", {0, "\x01*NINTENDO-HVC*"sv}},
    {"an NES game image (UNIF)", {0, "UNIF"sv}},
    // Other consoles' game images
    {"a Game Boy game image", {0x104, "\xce\xed\x66\x66\xcc\x0d\x00\x0b\x03\x73\x00\x83\x00\x0c\x00\x0d"sv}},
    {"a Game Boy Advance game image", {4, "\x24\xff\xae\x51\x69\x9a\xa2\x21\x3d\x84\x82\x0a\x84\xe4\x09\xad"sv}},
    {"a Nintendo DS game image", {0xC0, "\x24\xff\xae\x51\x69\x9a\xa2\x21\x3d\x84\x82\x0a\x84\xe4\x09\xad"sv}},
    {"a Nintendo 64 game image", {0, "\x80\x37\x12\x40"sv}},
    {"a Nintendo 64 game image", {0, "\x37\x80\x40\x12"sv}},
    {"a Nintendo 64 game image", {0, "\x40\x12\x37\x80"sv}},
    {"a SNES game image", {}, {}, SnesHeader, 40},
    {"a Genesis game image", {0x100, "SEGA"sv}, {}, SegaName, 24},
    {"a Master System or Game Gear game image", {0x7FF0, "TMR SEGA"sv}},
    {"a Master System or Game Gear game image", {0x3FF0, "TMR SEGA"sv}},
    {"a Master System or Game Gear game image", {0x1FF0, "TMR SEGA"sv}},
    {"a CD or DVD image",
     {0x8000, "\x01"
              "CD001\x01"sv}},
    // ISO 9660 whose first volume descriptor is not the primary one (a boot
    // record, say).
    {"a CD or DVD image", {0x8001, "CD001\x01"sv}},
    {"an Atari 7800 game image", {1, "ATARI7800"sv}},
    {"an Atari Lynx game image", {0, "LYNX"sv}, {}, LynxHeader, 24},
    {"an MSX game image", {0, "AB"sv}, {}, MsxHeader, 56},
    // Other consoles' and emulators' save states
    OtherState("a save state of Gens, a Genesis emulator", {0, "GST\x40\xe0"sv}),
    OtherState("a save state of ZSNES, a SNES emulator", {0, "ZSNES Save State File"sv}),
    OtherState("a save state of Snes9x, a SNES emulator", {0, "#!s9xsnp"sv}),
    OtherState("an Atari 2600 state of Stella", {0, "\x0d\0\0\0"sv}, {12, "state"sv}, StellaVersion, 24),
    OtherState("an Atari 2600 movie of Stella", {0, "\x0d\0\0\0"sv}, {12, "movie"sv}, StellaVersion, 24),
    // Sound, and emulators' files that are no state
    {"NES music (NSF)", {0, "NESM\x1a"sv}},
    {"NES music (NSFe)", {0, "NSFE"sv}},
    {"a VirtuaNES movie", {0, "VirtuaNES MV"sv}},
    {"a VirtuaNES disk save", {0, "VirtuaNES DI"sv}},
    // Programs
    {"a program (ELF)",
     {0, "\x7f"
         "ELF"sv}},
    {"a Windows program", {0, "MZ"sv}, {}, PeHeader, 32},
    {"a Windows font or 16-bit program", {0, "MZ"sv}, {}, NeHeader, 16},
    {"a message table of Regina REXX", {0, "\x0b\x01\0\0"sv}, {}, ReginaMessages, 64},
    {"a program (a.out)", {0, "\x07\x01"sv}, {}, AoutHeader, 24},
    {"a program (a.out)", {0, "\x08\x01"sv}, {}, AoutHeader, 24},
    {"a program (a.out)", {0, "\x0b\x01"sv}, {}, AoutHeader, 24},
    {"a program (a.out)", {0, "\xcc\x00"sv}, {}, AoutHeader, 24},
    {"a macOS program (Mach-O)", {0, "\xfe\xed\xfa\xce"sv}},
    {"a macOS program (Mach-O)", {0, "\xce\xfa\xed\xfe"sv}},
    {"a macOS program (Mach-O)", {0, "\xfe\xed\xfa\xcf"sv}},
    {"a macOS program (Mach-O)", {0, "\xcf\xfa\xed\xfe"sv}},
    {"a macOS program or a Java class", {0, "\xca\xfe\xba\xbe"sv}},
    {"a macOS program (Mach-O)", {0, "\xca\xfe\xba\xbf"sv}},
    {"a WebAssembly program", {0, "\0asm\x01\0\0\0"sv}},
    {"a compiled Python program", {2, "\r\n"sv}, {}, PythonMagic, 16},
    {"a Windows shortcut", {0, "\x4c\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46"sv}},
    // Documents and data
    {"a PDF document", {0, "%PDF-"sv}},
    {"an Office document or Windows installer package", {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}},
    {"a Berkeley DB database", {}, {}, BerkeleyDb, 48},
    {"a translation catalogue (Qt)", {0, "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd"sv}},
    {"a settings database (GVariant)", {0, "GVariant\0\0\0\0"sv}},
    {"a Windows code page table", {0, "\x0d\0"sv}, {}, CodePageTable, 40},
    {"a Windows normalization table", {0, "n\0o\0r\0m\0"sv}, {}, NormalizationName, 64},
    {"a settings database (GVariant)", {0, "raVGtnai\0\0\0\0"sv}},
    {"the desktop's file type database (MIME magic)", {0, "MIME-Magic\0\n"sv}},
    {"a public suffix list (DAFSA)", {0, ".DAFSA@PSL_"sv}},
    {"an OpenPGP key or keyring", {}, {}, OpenPgpKey, 32},
    {"an OpenPGP keyring (GnuPG keybox)", {8, "KBXf"sv}},
    {"a colour profile (ICC)", {36, "acsp"sv}, {}, IccVersion, 4},
    {"a translation catalogue (gettext)", {0, "\xde\x12\x04\x95"sv}},
    {"a translation catalogue (gettext)", {0, "\x95\x04\x12\xde"sv}},
    {"a font", {0, "\0\x01\0\0"sv}, {}, FontTables, 16},
    {"a font", {0, "true"sv}, {}, FontTables, 16},
    {"a font", {0, "OTTO"sv}, {}, FontTables, 16},
    {"a font collection", {0, "ttcf\0"sv}},
    {"a font (Type 1)", {0, "%!PS-AdobeFont"sv}},
    {"a font (Type 1)", {0, "%!FontType1"sv}},
    {"a font (Type 1)", {0, "\x80\x01"sv}, {6, "%!PS-AdobeFont"sv}},
    {"a font (Type 1)", {0, "\x80\x01"sv}, {6, "%!FontType1"sv}},
    {"a web font (WOFF)", {0, "wOFF"sv}, {}, WoffLength, 32},
    {"a web font (WOFF2)", {0, "wOF2"sv}, {}, WoffLength, 32},
    // Pictures, sound and video
    {"a PNG picture", {0, "\x89PNG\r\n\x1a\n"sv}},
    {"a JPEG picture", {0, "\xff\xd8\xff"sv}, {}, JpegMarker, 6},
    {"a GIF picture", {0, "GIF87a"sv}},
    {"a GIF picture", {0, "GIF89a"sv}},
    {"a BMP picture", {0, "BM"sv}, {}, BmpHeader, 64},
    {"a TIFF picture", {0, "II*\0"sv}, {}, TiffDirectory, 8},
    {"a TIFF picture", {0, "MM\0*"sv}, {}, TiffDirectory, 8},
    {"an icon", {0, "\0\0\x01\0"sv}, {}, IconDirectory, 32},
    {"a macOS icon", {0, "icns"sv}, {}, BeLengthAt4, 32},
    {"an X11 cursor", {0, "Xcur\x10\0\0\0\0\0\x01\0"sv}},
    {"an icon theme's cache (GTK)", {0, "\0\x01\0\0\0\0\0\x0c"sv}},
    {"a cursor", {0, "\0\0\x02\0"sv}, {}, IconDirectory, 32},
    {"a Targa picture", {}, {}, TargaHeader, 40},
    {"a QOI picture", {0, "qoif"sv}, {}, QoiHeader, 8},
    {"a DDS picture", {0, "DDS \x7c\0\0\0"sv}},
    {"a farbfeld picture", {0, "farbfeld"sv}},
    {"a JPEG 2000 picture", {0, "\0\0\0\x0cjP  \r\n\x87\n"sv}},
    {"a JPEG 2000 picture", {0, "\xff\x4f\xff\x51"sv}},
    {"a Sun raster picture", {0, "\x59\xa6\x6a\x95"sv}},
    {"an SGI picture", {0, "\x01\xda"sv}, {}, SgiHeader, 16},
    {"a GIMP picture (XCF)", {0, "gimp xcf "sv}},
    {"a PCX picture", {0, "\x0a"sv}, {}, PcxHeader, 32},
    {"a Netpbm picture", {0, "P"sv}, {}, NetpbmHeader, 16},
    {"a Photoshop picture", {0, "8BPS\0\x01"sv}},
    {"a Photoshop picture", {0, "8BPS\0\x02"sv}},
    {"a WebP picture", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"a WAVE sound", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"an AVI video", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"a RIFF file", {0, "RIFF"sv}, {}, RiffSize, 32},
    {"an Ogg sound or video", {0, "OggS\0"sv}},
    {"a FLAC sound", {0, "fLaC"sv}},
    {"a MIDI sound", {0, "MThd\0\0\0\x06"sv}},
    {"an MP3 sound", {0, "ID3\x02\0"sv}},
    {"an MP3 sound", {0, "ID3\x03\0"sv}},
    {"an MP3 sound", {0, "ID3\x04\0"sv}},
    {"an MP3 sound", {}, {}, MpegFrames, 48},
    {"an MP4 video or sound", {4, "ftyp"sv}, {}, FtypBox, 16},
    {"a Matroska or WebM video", {0, "\x1a\x45\xdf\xa3"sv}},
    // Archives and compressed files
    {"a ZIP archive", {0, "PK\x03\x04"sv}},
    {"a Debian package", {0, "!<arch>\ndebian-binary"sv}},
    {"an ar archive", {0, "!<arch>\n"sv}},
    {"a 7-Zip archive", {0, "7z\xBC\xAF\x27\x1C"sv}},
    {"a RAR archive", {0, "Rar!\x1a\x07"sv}},
    {"a tar archive", {257, "ustar\0"sv}},
    {"a tar archive", {257, "ustar  \0"sv}},
    {"an xz-compressed file",
     {0, "\xfd"
         "7zXZ\0"sv}},
    {"a Zstandard-compressed file", {0, "\x28\xb5\x2f\xfd"sv}},
    {"a bzip2-compressed file", {0, "BZh"sv}, {4, "1AY&SY"sv}, BzipLevel, 4},
    {"a bzip2-compressed file", {0, "BZh"sv}, {4, "\x17\x72\x45\x38\x50\x90"sv}, BzipLevel, 4},
    {"an LZ4-compressed file", {0, "\x04\x22\x4d\x18"sv}},
    {"an lzip-compressed file", {0, "LZIP\x01"sv}},
    {"an LZMA-compressed file", {}, {}, LzmaHeader, 40},
    {"a zlib-compressed file", {}, {}, ZlibStream, 40},
    {"a Windows cabinet archive", {0, "MSCF\0\0\0\0"sv}},
    {"an SQLite database", {0, "SQLite format 3\0"sv}},
};

int Bits(const Kind& kind) {
  return static_cast<int>(8 * (kind.mark.bytes.size() + kind.also.bytes.size())) + kind.checkBits;
}

const Kind* BestKind(const Bytes& head, std::uint64_t size) {
  const Kind* best = nullptr;
  for (const Kind& kind : kKinds)
    if (HasMagic(head, kind.mark.at, kind.mark.bytes) && HasMagic(head, kind.also.at, kind.also.bytes) &&
        (!kind.check || kind.check(head, size)) && (!best || Bits(kind) > Bits(*best)))
      best = &kind;
  return best;
}

bool ZlibStream(const Bytes& head, std::uint64_t) {
  constexpr std::size_t kDecoded = 64;
  return ZlibStart(head, 0) && InflateStart(head.data(), head.size(), kDecoded).size() == kDecoded;
}

} // namespace

std::optional<FileKind> KnownFileKind(const Bytes& head, std::uint64_t size) {
  const Kind* kind = BestKind(head, size);
  if (!kind) return std::nullopt;
  return FileKind{kind->what, Bits(*kind), kind->otherState};
}

} // namespace orlen2
