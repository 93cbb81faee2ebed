// Any bytes as a field's text: NumericValue, ToByte and NumberText must stay
// defined, and a byte ToByte accepts must read back as itself.
#include "platform/conversions.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = orlen2::NumericValue(text);
  const auto byte = orlen2::ToByte(value);
  if (byte) {
    if (*byte > 255) std::abort();
    // Accepted: the value lies within half a step of the byte.
    if (!(std::fabs(value - *byte) <= 0.5)) std::abort();
    if (orlen2::NumericValue(orlen2::NumberText(*byte)) != *byte) std::abort();
  } else if (value >= -0.5 && value < 255.5) {
    std::abort(); // refused a value that rounds into 0..255
  }
  return 0;
}
