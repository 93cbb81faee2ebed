// Files that are plainly no save state: a game image, a program, a picture,
// an archive, text. Without this, such a file would be taken for a Nesticle
// state, which has no header of its own, and a save would write into it.
//
// A Nesticle state starts with the game's 8 KiB of battery RAM, which may
// hold anything, so every kind here is known by a whole magic string (four
// bytes or more, or fewer with a check of the numbers around them), never by
// a chance match of two bytes. Text is judged over the first 10 KiB, which
// in a Nesticle state take in CPU RAM too: a running game's RAM always holds
// zeros and bytes no text has.
//
// A state of another emulator whose header was overwritten (zeroed by a
// broken copy, say) is known by the structure that follows its header, and
// refused as a damaged state of that emulator.
#include "formats/codec.h"
#include "formats/units.h"

#include <algorithm>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------
// Kinds known by their magic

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
};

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

constexpr Kind kKinds[] = {
    {"an NES game image", {0, "NES\x1a"sv}},
    {"a Famicom Disk System image", {0, "FDS\x1a"sv}},
    {"an NES game image (UNIF)", {0, "UNIF"sv}},
    // Programs
    {"a program (ELF)",
     {0, "\x7f"
         "ELF"sv}},
    {"a Windows program", {0, "MZ"sv}, {}, PeHeader, 32},
    {"a macOS program (Mach-O)", {0, "\xfe\xed\xfa\xce"sv}},
    {"a macOS program (Mach-O)", {0, "\xce\xfa\xed\xfe"sv}},
    {"a macOS program (Mach-O)", {0, "\xfe\xed\xfa\xcf"sv}},
    {"a macOS program (Mach-O)", {0, "\xcf\xfa\xed\xfe"sv}},
    {"a macOS program or a Java class", {0, "\xca\xfe\xba\xbe"sv}},
    {"a macOS program (Mach-O)", {0, "\xca\xfe\xba\xbf"sv}},
    // Documents
    {"a PDF document", {0, "%PDF-"sv}},
    // Pictures, sound and video
    {"a PNG picture", {0, "\x89PNG\r\n\x1a\n"sv}},
    {"a JPEG picture", {0, "\xff\xd8\xff"sv}, {}, JpegMarker, 6},
    {"a GIF picture", {0, "GIF87a"sv}},
    {"a GIF picture", {0, "GIF89a"sv}},
    {"a BMP picture", {0, "BM"sv}, {}, BmpHeader, 64},
    {"a WebP picture", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"a WAVE sound", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"an AVI video", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"a RIFF file", {0, "RIFF"sv}, {}, RiffSize, 32},
    {"an Ogg sound or video", {0, "OggS\0"sv}},
    {"a FLAC sound", {0, "fLaC"sv}},
    {"an MP3 sound", {0, "ID3\x02\0"sv}},
    {"an MP3 sound", {0, "ID3\x03\0"sv}},
    {"an MP3 sound", {0, "ID3\x04\0"sv}},
    {"an MP3 sound", {}, {}, MpegFrames, 48},
    {"an MP4 video or sound", {4, "ftyp"sv}, {}, FtypBox, 16},
    {"a Matroska or WebM video", {0, "\x1a\x45\xdf\xa3"sv}},
    // Archives and compressed files
    {"a ZIP archive", {0, "PK\x03\x04"sv}},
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
    {"a Windows cabinet archive", {0, "MSCF\0\0\0\0"sv}},
    {"an SQLite database", {0, "SQLite format 3\0"sv}},
};

int Bits(const Kind& kind) {
  return static_cast<int>(8 * (kind.mark.bytes.size() + kind.also.bytes.size())) + kind.checkBits;
}

const Kind* KindOf(const Bytes& head, std::uint64_t size) {
  const Kind* best = nullptr;
  for (const Kind& kind : kKinds)
    if (HasMagic(head, kind.mark.at, kind.mark.bytes) && HasMagic(head, kind.also.at, kind.also.bytes) &&
        (!kind.check || kind.check(head, size)) && (!best || Bits(kind) > Bits(*best)))
      best = &kind;
  return best;
}

// ---------------------------------------------------------------------------
// Text

// Text throughout the first 10 KiB (or the whole of a shorter file): no NUL
// at all, and no more than one character in 64 that text does not hold (a
// control other than a tab, a line or page break, or bytes that are no
// UTF-8; a lone surrogate in UTF-16). That one in 64 lets in the odd escape
// or stray byte of a real text file.
constexpr std::size_t kTextSpan = 0x2800;

bool Textual(std::uint32_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool MostlyText(std::size_t odd, std::size_t characters) { return characters > 0 && odd * 64 <= characters; }

// The length of the UTF-8 sequence at `at` of [at, end), 0 when it is none;
// a sequence that `end` cuts off counts as whole.
std::size_t Utf8Length(const Bytes& bytes, std::size_t at, std::size_t end) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF; // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F; // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length && at + i < end; ++i) {
    const std::uint8_t c = bytes[at + i];
    if (i == 1 ? c < low || c > high : c < 0x80 || c > 0xBF) return 0;
  }
  return length;
}

bool Utf8Text(const Bytes& head, std::size_t end) {
  std::size_t odd = 0, characters = 0;
  for (std::size_t at = 0; at < end; ++characters) {
    if (head[at] == 0) return false;
    const std::size_t length = Utf8Length(head, at, end);
    if (length == 0 || (length == 1 && !Textual(head[at]))) ++odd;
    at += std::max<std::size_t>(length, 1);
  }
  return MostlyText(odd, characters);
}

bool Utf16Text(const Bytes& head, std::size_t end, bool bigEndian) {
  std::size_t odd = 0, characters = 0;
  bool highSurrogate = false;
  for (std::size_t at = 2; at + 1 < end; at += 2, ++characters) {
    const std::uint32_t unit =
        bigEndian ? std::uint32_t{head[at]} << 8 | head[at + 1] : std::uint32_t{head[at + 1]} << 8 | head[at];
    if (unit == 0) return false;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (highSurrogate != low || !Textual(unit) || unit >= 0xFFFE) ++odd;
    highSurrogate = high;
  }
  return MostlyText(odd, characters);
}

bool IsText(const Bytes& head, std::uint64_t size) {
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTextSpan));
  if (end == 0 || head.size() < end) return false;
  if (HasMagic(head, 0, "\xff\xfe"sv)) return Utf16Text(head, end, false);
  if (HasMagic(head, 0, "\xfe\xff"sv)) return Utf16Text(head, end, true);
  return Utf8Text(head, end);
}

// ---------------------------------------------------------------------------
// Our own formats with their header overwritten

// Whether a zlib stream starts at `at`: method 8 and the header's checksum.
bool ZlibStart(const Bytes& head, std::size_t at) {
  return at + 1 < head.size() && (head[at] & 0x0F) == 8 && (head[at] >> 4) <= 7 &&
         (head[at] << 8 | head[at + 1]) % 31 == 0;
}

// How the state inside a RetroArch state starts: its block list, or the
// state of one of the cores this program edits.
bool RetroArchData(const Bytes& data, std::size_t at) {
  constexpr std::string_view kStarts[] = {"RASTATE\x01"sv, "NST\x1a"sv, "FCS\xff"sv, "NESS\xff\xff\xff\xff"sv};
  for (std::string_view start : kStarts)
    if (HasMagic(data, at, start)) return true;
  return false;
}

// RZIP after its 20-byte header: a chunk's compressed size, then a zlib
// stream that decodes to the start of a RetroArch state.
bool RzipChunk(const Bytes& head, std::uint64_t size) {
  constexpr std::size_t kChunk = 20;
  const auto packed = Le32(head, kChunk);
  if (!packed || *packed > size - kChunk - 4 || !ZlibStart(head, kChunk + 4)) return false;
  return RetroArchData(InflateStart(head.data() + kChunk + 4, head.size() - kChunk - 4, 8), 0);
}

// An uncompressed RetroArch state after its header and the "MEM " block's:
// the core's state, 16 bytes in.
bool RastateCore(const Bytes& head, std::uint64_t) {
  return RetroArchData(head, 16) && !HasMagic(head, 16, "RASTATE"sv);
}

// FCEUX's chunks after its 16-byte header: the CPU's chunk, whose first
// entry is the program counter.
bool FceuxChunks(const Bytes& data, std::size_t at) {
  return data.size() > at && data[at] == 1 && HasMagic(data, at + 5, "PC\0\0\x02\0\0\0"sv);
}
bool FceuxStored(const Bytes& head, std::uint64_t) { return FceuxChunks(head, 16); }
bool FceuxCompressed(const Bytes& head, std::uint64_t) {
  return ZlibStart(head, 16) && FceuxChunks(InflateStart(head.data() + 16, head.size() - 16, 13), 0);
}

// Nestopia's chunks: the CPU's, holding its registers first, near the start.
bool NestopiaChunks(const Bytes& head, std::uint64_t) {
  for (std::size_t at = 8; at <= 64 && at + 16 <= head.size(); at += 4)
    if (HasMagic(head, at, "CPU\0"sv) && HasMagic(head, at + 8, "REG\0"sv)) return true;
  return false;
}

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

struct Wiped {
  std::string_view what;
  Check signs;
};
constexpr Wiped kWiped[] = {
    {"a RetroArch", RzipChunk},     {"a RetroArch", RastateCore},    {"an FCEUX", FceuxStored},
    {"an FCEUX", FceuxCompressed},  {"a Nestopia", NestopiaChunks},  {"a Mesen", MesenPreview},
    {"a Mednafen", MednafenHeader}, {"a Mednafen", MednafenDeflate},
};

const Wiped* WipedOf(const Bytes& head, std::uint64_t size) {
  for (const Wiped& wiped : kWiped)
    if (wiped.signs(head, size)) return &wiped;
  return nullptr;
}

// What each finding bids: a magic string its bits; the rest less than any
// format's own magic (the structure after a header is also there when the
// header is whole), and more than Nesticle's 1.
constexpr int kWipedBid = 16;
constexpr int kTextBid = 8;

class NotAState : public StateFormat {
public:
  std::string_view Name() const override { return "not a save state"; }
  int Bid(const Bytes& head, std::uint64_t size) const override {
    if (const Kind* kind = KindOf(head, size)) return Bits(*kind);
    if (WipedOf(head, size)) return kWipedBid;
    return IsText(head, size) ? kTextBid : 0;
  }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes& head, std::uint64_t size) const override {
    if (const Kind* kind = KindOf(head, size)) Refuse(kind->what);
    if (const Wiped* wiped = WipedOf(head, size))
      throw Damaged(wiped->what, "its header is overwritten, though what follows it is that of such a state");
    Refuse(IsText(head, size) ? "a text file" : "of another kind");
  }

private:
  [[noreturn]] static void Refuse(std::string_view what) {
    throw FormatError("The file is " + std::string(what) + ", not a save state; it was not changed");
  }
};

} // namespace

const StateFormat& NotAStateFormat() {
  static const NotAState format;
  return format;
}

} // namespace orlen2
