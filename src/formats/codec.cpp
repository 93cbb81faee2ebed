#include "formats/codec.h"

#include "formats/format.h"

#include <algorithm>
#include <limits>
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
  // The stream must fill the length it was given: bytes after its end
  // would not be kept by a save that writes a new stream.
  if (uncompress2(out.data(), &produced, data, &consumed) != Z_OK || produced != size || consumed != length)
    return std::nullopt;
  out.resize(size);
  return out;
}

namespace {

// The first `want` bytes a stream decodes to, with zlib's `windowBits`
// telling the stream's kind.
Bytes InflateFirst(const std::uint8_t* data, std::size_t length, std::size_t want, int windowBits) {
  z_stream stream{};
  if (want > std::numeric_limits<uInt>::max() || inflateInit2(&stream, windowBits) != Z_OK) return {};
  Bytes out(want);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(want);
  (void)inflate(&stream, Z_SYNC_FLUSH); // whatever came out before an error is what there is
  out.resize(want - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

} // namespace

Bytes InflateStart(const std::uint8_t* data, std::size_t length, std::size_t want, bool raw) {
  return InflateFirst(data, length, want, raw ? -MAX_WBITS : MAX_WBITS);
}

Bytes GzipStart(const std::uint8_t* data, std::size_t length, std::size_t want) {
  return InflateFirst(data, length, want, 16 + MAX_WBITS);
}

// States are small and compress well at any level: the fastest keeps a
// save of a compressed state quick, for a few hundred bytes more.
Bytes ZlibEncode(const std::uint8_t* data, std::size_t length) {
  uLongf size = compressBound(static_cast<uLong>(length));
  Bytes out(size);
  if (compress2(out.data(), &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK)
    throw FormatError("zlib could not compress the state");
  out.resize(size);
  return out;
}

std::optional<Bytes> GzipDecode(const Bytes& file, std::size_t limit) {
  if (file.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(file.data());
  stream.avail_in = static_cast<uInt>(file.size());
  // The trailer tells the decoded size: room for it (and one byte more, to
  // see the end) at once, rather than growing the buffer step by step. The
  // trailer of a file cut short is any four bytes; deflate expands no byte
  // to more than 1032, so a size beyond that is not believed.
  constexpr std::size_t kMostPerByte = 1032;
  const std::size_t told = file.size() >= 18 ? *Le32(file, file.size() - 4) : 0;
  Bytes out(std::min({told, limit, file.size() * kMostPerByte}) + 1);
  std::size_t done = 0;
  int result = Z_OK;
  while (result == Z_OK && done <= limit) {
    if (done == out.size()) out.resize(out.size() + 65536);
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(out.size() - done);
    result = inflate(&stream, Z_NO_FLUSH);
    done = out.size() - stream.avail_out;
  }
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && done <= limit;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  out.resize(done);
  return out;
}

Bytes GzipEncode(const Bytes& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw FormatError("zlib could not compress the state");
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw FormatError("zlib could not compress the state");
  return out;
}

bool ZlibStart(const Bytes& head, std::size_t at) {
  return at + 1 < head.size() && (head[at] & 0x0F) == 8 && (head[at] >> 4) <= 7 &&
         (head[at] << 8 | head[at + 1]) % 31 == 0;
}

} // namespace orlen2
