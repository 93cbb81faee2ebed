// Text throughout a file's first kilobytes. In a Nesticle state these take
// in CPU RAM too: a running game's RAM always holds zeros and bytes no text
// has.
#include "formats/text_file.h"

#include "formats/codec.h"

#include <algorithm>
#include <string_view>

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

std::uint32_t Be32(const Bytes& head, std::size_t at) {
  return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | head[at + 2] << 8 | head[at + 3];
}

// Text throughout the first 10 KiB (or the whole of a shorter file): no NUL
// at all, and no more than one character in 64 that text does not hold (a
// control other than a tab, a line or page break, or bytes that are no
// UTF-8; a lone surrogate in UTF-16), in UTF-8, UTF-16 or UTF-32 or in a
// one-byte code page. That one in 64 lets in the odd escape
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

// ISO-2022-JP and its kin switch between alphabets with an escape, then
// "$" or "(" and the alphabet's letter: text, for all that ESC is a control.
bool Iso2022Escape(const Bytes& head, std::size_t at, std::size_t end) {
  return head[at] == 0x1B && at + 2 < end && (head[at + 1] == '$' || head[at + 1] == '(');
}

bool Utf8Text(const Bytes& head, std::size_t end) {
  std::size_t odd = 0, characters = 0;
  for (std::size_t at = 0; at < end; ++characters) {
    if (head[at] == 0) return false;
    const std::size_t length = Utf8Length(head, at, end);
    if (length == 0 || (length == 1 && !Textual(head[at]) && !Iso2022Escape(head, at, end))) ++odd;
    at += std::max<std::size_t>(length, 1);
  }
  return MostlyText(odd, characters);
}

// UTF-16 from `start` on, after a byte-order mark or not.
bool Utf16Text(const Bytes& head, std::size_t end, bool bigEndian, std::size_t start) {
  std::size_t odd = 0, characters = 0;
  bool highSurrogate = false;
  for (std::size_t at = start; at + 1 < end; at += 2, ++characters) {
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

// Text keeps to its alphabet throughout: in every kilobyte of the span, not
// only over the whole of it, where a state's battery RAM full of text could
// outweigh the game's RAM after it.
constexpr std::size_t kPiece = 1024;

// The two-byte code pages of East Asian text. Each says how many bytes the
// character at a byte above 0x7F takes (0: none, the byte is no character).
bool In(std::uint8_t c, std::uint8_t low, std::uint8_t high) { return c >= low && c <= high; }

// EUC-JP, EUC-KR and GB2312: two bytes from 0xA1-0xFE; EUC-JP's half-width
// katakana after 0x8E, its other characters after 0x8F.
std::size_t EucLength(const Bytes& b, std::size_t at, std::size_t end) {
  const std::uint8_t lead = b[at];
  if (at + 1 >= end) return 1; // cut off by the span's end
  const std::uint8_t trail = b[at + 1];
  if (lead == 0x8E) return In(trail, 0xA1, 0xDF) ? 2 : 0;
  if (lead == 0x8F) return at + 2 < end && In(trail, 0xA1, 0xFE) && In(b[at + 2], 0xA1, 0xFE) ? 3 : 0;
  return In(lead, 0xA1, 0xFE) && In(trail, 0xA1, 0xFE) ? 2 : 0;
}

// Shift-JIS: half-width katakana alone (0xA1-0xDF), other characters in two
// bytes.
std::size_t ShiftJisLength(const Bytes& b, std::size_t at, std::size_t end) {
  const std::uint8_t lead = b[at];
  if (In(lead, 0xA1, 0xDF)) return 1;
  if (!In(lead, 0x81, 0x9F) && !In(lead, 0xE0, 0xFC)) return 0;
  if (at + 1 >= end) return 1;
  const std::uint8_t trail = b[at + 1];
  return In(trail, 0x40, 0x7E) || In(trail, 0x80, 0xFC) ? 2 : 0;
}

// GB18030 (and Big5, whose bytes are a part of its): two bytes, or four with
// digits second and fourth.
std::size_t Gb18030Length(const Bytes& b, std::size_t at, std::size_t end) {
  if (!In(b[at], 0x81, 0xFE)) return 0;
  if (at + 1 >= end) return 1;
  const std::uint8_t second = b[at + 1];
  if (In(second, 0x40, 0x7E) || In(second, 0x80, 0xFE)) return 2;
  if (!In(second, 0x30, 0x39)) return 0;
  if (at + 3 >= end) return end - at;
  return In(b[at + 2], 0x81, 0xFE) && In(b[at + 3], 0x30, 0x39) ? 4 : 0;
}

using CharLength = std::size_t (*)(const Bytes&, std::size_t, std::size_t);
constexpr CharLength kTwoBytePages[] = {EucLength, ShiftJisLength, Gb18030Length};

// Whether [piece, last) reads as text of the two-byte code page `length`
// judges: at most one byte in 64 that is none of its characters.
bool TwoByteText(const Bytes& head, std::size_t piece, std::size_t last, CharLength length) {
  std::size_t odd = 0;
  for (std::size_t at = piece; at < last;) {
    const std::size_t taken = head[at] < 0x80 ? 1 : length(head, at, last);
    if (taken == 0) ++odd;
    at += std::max<std::size_t>(taken, 1);
  }
  return odd * 64 <= last - piece;
}

// Text in a code page of one byte (Latin-1, Windows-1250 and 1251, KOI8-R and
// their kin) or of two (Shift-JIS, EUC-JP, GB18030 and their kin): no NUL,
// few controls, and in every kilobyte mostly ASCII, as the Latin alphabets
// are; or words parted by blanks and line breaks, as in the other alphabets
// of one-byte pages; or the characters of a two-byte page, as Chinese and
// Japanese, which part no words, are written.
bool ByteText(const Bytes& head, std::size_t end) {
  std::size_t odd = 0;
  for (std::size_t piece = 0; piece < end; piece += kPiece) {
    const std::size_t last = std::min(end, piece + kPiece);
    std::size_t ascii = 0, breaks = 0;
    for (std::size_t at = piece; at < last; ++at) {
      const std::uint8_t c = head[at];
      if (c == 0) return false;
      if (!Textual(c) || c == 0x7F) ++odd;
      if (c < 0x80) ++ascii;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') ++breaks;
    }
    const std::size_t length = last - piece;
    if (ascii * 4 >= length * 3 || breaks * 32 >= length) continue;
    if (std::none_of(std::begin(kTwoBytePages), std::end(kTwoBytePages),
                     [&](CharLength page) { return TwoByteText(head, piece, last, page); }))
      return false;
  }
  return MostlyText(odd, end);
}

// Whether the block of 256 characters whose high byte is `high` holds East
// Asian writing: CJK punctuation and kana, the ideographs, Hangul, and the
// full-width forms.
bool EastAsianBlock(std::uint8_t high) {
  return high == 0x30 || (high >= 0x4E && high <= 0x9F) || (high >= 0xAC && high <= 0xD7) || high == 0xFF;
}

// UTF-16 with no byte-order mark: the same test as with one, and, in every
// kilobyte, most characters from one block of 256, as text in any one
// alphabet is, or nearly all of them ASCII or East Asian, as Chinese,
// Japanese and Korean are (the high bytes of random data spread over all
// 256, half of them outside those blocks).
bool Utf16WithoutMark(const Bytes& head, std::size_t end, bool bigEndian) {
  for (std::size_t piece = 0; piece + 1 < end; piece += kPiece) {
    const std::size_t last = std::min(end, piece + kPiece);
    std::size_t blocks[256] = {};
    for (std::size_t at = piece; at + 1 < last; at += 2) ++blocks[head[bigEndian ? at : at + 1]];
    std::size_t eastAsian = blocks[0];
    for (int high = 1; high < 256; ++high)
      if (EastAsianBlock(static_cast<std::uint8_t>(high))) eastAsian += blocks[high];
    const std::size_t units = (last - piece) / 2;
    const bool oneAlphabet = *std::max_element(std::begin(blocks), std::end(blocks)) * 4 >= last - piece;
    if (!oneAlphabet && eastAsian * 20 < units * 19) return false;
  }
  return Utf16Text(head, end, bigEndian, 0);
}

// UTF-32, with a byte-order mark or without: every unit a character.
bool Utf32Text(const Bytes& head, std::size_t end, bool bigEndian) {
  std::size_t odd = 0, characters = 0;
  for (std::size_t at = 0; at + 3 < end; at += 4, ++characters) {
    const std::uint32_t unit = bigEndian ? Be32(head, at) : *Le32(head, at);
    if (unit == 0 || unit > 0x10FFFF) return false;
    if (!Textual(unit) || (unit >= 0xD800 && unit <= 0xDFFF)) ++odd;
  }
  return MostlyText(odd, characters);
}

} // namespace

bool IsText(const Bytes& head, std::uint64_t size) {
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTextSpan));
  if (end == 0 || head.size() < end) return false;
  if (Utf32Text(head, end, false) || Utf32Text(head, end, true)) return true;
  if (HasMagic(head, 0, "\xff\xfe"sv)) return Utf16Text(head, end, false, 2);
  if (HasMagic(head, 0, "\xfe\xff"sv)) return Utf16Text(head, end, true, 2);
  return Utf8Text(head, end) || ByteText(head, end) || Utf16WithoutMark(head, end, false) ||
         Utf16WithoutMark(head, end, true);
}

} // namespace orlen2
