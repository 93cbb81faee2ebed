#include "codec.h"

#include <limits>
#include <stdexcept>
#include <zlib.h>

namespace orlen2 {

bool HasMagic(const Bytes& bytes, std::size_t offset, std::string_view magic) {
  if (offset > bytes.size() || magic.size() > bytes.size() - offset) return false;
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (bytes[offset + i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

std::optional<std::uint32_t> Le32(const Bytes& bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::optional<std::uint64_t> Le64(const Bytes& bytes, std::size_t offset) {
  const auto low = Le32(bytes, offset);
  const auto high = offset <= std::numeric_limits<std::size_t>::max() - 4 ? Le32(bytes, offset + 4) : std::nullopt;
  if (!low || !high) return std::nullopt;
  return static_cast<std::uint64_t>(*high) << 32 | *low;
}

void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<Bytes> ZlibDecode(const std::uint8_t* data, std::size_t length, std::size_t size) {
  if (length > std::numeric_limits<uLong>::max() || size > std::numeric_limits<uLong>::max()) return std::nullopt;
  // One byte of room more than expected tells a stream that is too long.
  Bytes out(size + 1);
  uLongf produced = static_cast<uLongf>(out.size());
  uLong consumed = static_cast<uLong>(length);
  if (uncompress2(out.data(), &produced, data, &consumed) != Z_OK || produced != size) return std::nullopt;
  out.resize(size);
  return out;
}

Bytes ZlibEncode(const std::uint8_t* data, std::size_t length) {
  uLongf size = compressBound(static_cast<uLong>(length));
  Bytes out(size);
  if (compress2(out.data(), &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib could not compress the state");
  out.resize(size);
  return out;
}

} // namespace orlen2
