// Numeric and text conversions of the editor's fields.
//
// A field holds free text; its value is the number at the start of the text
// (NumericValue), which becomes a file byte through ToByte, while a byte read
// from a file becomes text again through NumberText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlen2 {

// The number at the start of `text`, 0 when there is none.
// Blanks, tabs and line feeds are skipped wherever they stand. Then comes
// either an optional sign, digits, one "." and an optional exponent
// ("e" or "E", optional sign, digits), or "&H" / "&O" and hexadecimal /
// octal digits (any case). Reading stops at the first character that cannot
// continue the number: "8a" gives 8, "1.2.3" gives 1.2, "1e" gives 1.
// Values too large for a double give +/-infinity, never undefined behaviour.
double NumericValue(std::string_view text);

// `value` rounded to the nearest integer, ties to even (2.5 -> 2,
// 3.5 -> 4, -0.5 -> 0); nothing when the result lies outside 0..255 or the
// value is not a number.
std::optional<std::uint8_t> ToByte(double value);

// The decimal text of an integer: no blank, no leading zeros ("0", "7", "255", "-5").
std::string NumberText(long long value);

} // namespace orlen2
