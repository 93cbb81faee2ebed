#include "platform/conversions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orlen2 {
namespace {

// Blanks, tabs and line feeds may stand anywhere inside a number, even
// between its digits ("1 2" reads as 12). Carriage returns do not.
bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads the text one significant character at a time, skipping blanks.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  char Peek() {
    while (pos_ < text_.size() && IsSkipped(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void Take() { ++pos_; }
  std::size_t Mark() const { return pos_; }
  void Rewind(std::size_t mark) { pos_ = mark; }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

double RadixValue(Reader& in, int radix) {
  // Accumulating in a double keeps an arbitrarily long "&H..." defined: it
  // grows to infinity at worst.
  double value = 0;
  for (int d = DigitValue(in.Peek()); d < radix; d = DigitValue(in.Peek())) {
    value = value * radix + d;
    in.Take();
  }
  return value;
}

double DecimalValue(Reader& in) {
  // Collect the number without blanks, then let from_chars (which ignores
  // the C locale, unlike strtod) do the correctly rounded conversion.
  std::string number;
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Take();
  }
  bool anyDigit = false;
  long long magnitude = -1; // decimal exponent of the leading digit, for overflow
  bool seenNonZero = false;
  bool seenPoint = false;
  for (;;) {
    const char c = in.Peek();
    if (IsDigit(c)) {
      anyDigit = true;
      if (c != '0' && !seenNonZero) seenNonZero = true;
      if (!seenPoint && (seenNonZero)) ++magnitude;
      if (seenPoint && !seenNonZero) --magnitude;
      number += c;
      in.Take();
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
      number += c;
      in.Take();
    } else {
      break;
    }
  }
  if (!anyDigit) return 0;

  long long exponent = 0;
  if (in.Peek() == 'e' || in.Peek() == 'E') {
    const std::size_t mark = in.Mark();
    in.Take();
    bool negativeExponent = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
      negativeExponent = in.Peek() == '-';
      in.Take();
    }
    if (IsDigit(in.Peek())) {
      while (IsDigit(in.Peek())) {
        if (exponent < 1'000'000) exponent = exponent * 10 + (in.Peek() - '0');
        in.Take();
      }
      if (negativeExponent) exponent = -exponent;
      number += 'e';
      number += std::to_string(exponent);
    } else {
      in.Rewind(mark); // "1e" is just 1
    }
  }

  double value = 0;
#ifdef __cpp_lib_to_chars
  const bool outOfRange =
      std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range;
#else
  // The browser build's C++ library (emscripten's libc++) has no from_chars
  // for doubles; strtod reads the same digits, "." and exponent in the "C"
  // locale, which is the only one the program runs in.
  errno = 0;
  value = std::strtod(number.c_str(), nullptr);
  const bool outOfRange = errno == ERANGE;
#endif
  if (outOfRange) {
    // Too large or too small for a double: decide by the leading digit's place.
    value = seenNonZero && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

} // namespace

double NumericValue(std::string_view text) {
  Reader in(text);
  if (in.Peek() == '&') {
    const std::size_t mark = in.Mark();
    in.Take();
    const char prefix = in.Peek();
    if (prefix == 'H' || prefix == 'h') {
      in.Take();
      return RadixValue(in, 16);
    }
    if (prefix == 'O' || prefix == 'o') {
      in.Take();
      return RadixValue(in, 8);
    }
    in.Rewind(mark);
    return 0;
  }
  const double value = DecimalValue(in);
  return value == 0 ? 0.0 : value; // no "-0" reaches the callers
}

std::optional<std::uint8_t> ToByte(double value) {
  // Test the range on the double before any integer conversion: a cast of
  // an out-of-range double (1e999, NaN) would be undefined.
  const double rounded = std::nearbyint(value); // ties to even in the default rounding mode
  if (!(rounded >= 0.0 && rounded <= 255.0)) return std::nullopt;
  return static_cast<std::uint8_t>(rounded);
}

std::string NumberText(long long value) { return std::to_string(value); }

} // namespace orlen2
