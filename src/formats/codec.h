// Byte-level helpers the format units share: little-endian numbers, magic
// strings and zlib streams. Every reader checks its bounds.
#pragma once

#include "platform/binary_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orlen2 {

// Whether `bytes` holds `magic` at `offset`.
bool HasMagic(const Bytes& bytes, std::size_t offset, std::string_view magic);

// The little-endian number at `offset`, or nothing when the bytes end first.
std::optional<std::uint32_t> Le32(const Bytes& bytes, std::size_t offset);
std::optional<std::uint64_t> Le64(const Bytes& bytes, std::size_t offset);
void PutLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);

// Whether a zlib stream starts at `at`: method 8 and the header's checksum.
bool ZlibStart(const Bytes& bytes, std::size_t at);

// Inflates one zlib stream that must fill `length` and decode to exactly
// `size` bytes.
std::optional<Bytes> ZlibDecode(const std::uint8_t* data, std::size_t length, std::size_t size);
// The first `want` bytes (fewer if it ends or breaks first) that a zlib
// stream decodes to, or with `raw` a bare deflate stream, as gzip holds one.
Bytes InflateStart(const std::uint8_t* data, std::size_t length, std::size_t want, bool raw = false);
// The first `want` bytes (fewer if it ends or breaks first) that a gzip
// file decodes to.
Bytes GzipStart(const std::uint8_t* data, std::size_t length, std::size_t want);
// One zlib stream of `data`.
Bytes ZlibEncode(const std::uint8_t* data, std::size_t length);

// Inflates a whole gzip file (one member, nothing after it) of at most
// `limit` bytes decoded; nothing when it is damaged or larger.
std::optional<Bytes> GzipDecode(const Bytes& file, std::size_t limit);
// A gzip file of `data`.
Bytes GzipEncode(const Bytes& data);

} // namespace orlen2
