// FCEUX (.fc0-.fc9, backups -bak.fc0 ...).
//
// A 16-byte little-endian header: "FCSX", the decoded length, the
// emulator's version, and the compressed length (FFFFFFFF: stored as it
// is). Then one zlib stream, or the stored data: the chunks of
// fceux_chunks.h. FCEUX itself requires the decoded length to be exact.
#include "formats/codec.h"
#include "formats/fceux_chunks.h"
#include "formats/extensions.h"
#include "formats/units.h"

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kStored = 0xFFFFFFFF;
constexpr std::uint8_t kCpuChunk = 1;
constexpr std::string_view kMagic = "FCSX";
constexpr std::string_view kWhat = "an FCEUX";

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// FCEUX's chunks after its 16-byte header: the CPU's chunk, whose first
// entry is the program counter.
bool FceuxChunks(const Bytes& data, std::size_t at) {
  return data.size() > at && data[at] == 1 && HasMagic(data, at + 5, "PC\0\0\x02\0\0\0"sv);
}
bool FceuxStored(const Bytes& head, std::uint64_t) { return FceuxChunks(head, 16); }
bool FceuxCompressed(const Bytes& head, std::uint64_t) {
  return ZlibStart(head, 16) && FceuxChunks(InflateStart(head.data() + 16, head.size() - 16, 13), 0);
}

class Fceux : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{
        "FCEUX",
        kWhat,
        "FCEUX Save States",
        Join({Numbered(".fc", '0', '9'), {".fcs"}}),
        {},
        "  FCEUX      .fc0 to .fc9, .fcs, backups -bak.fc0 ... (compressed or not)\n",
        {FceuxStored, FceuxCompressed},
        {InHome(".fceux/fcs")},
        {InVariable("FCEUX_HOME", ".fceux/fcs"), BesideProgram("fceux", "fcs")},
        {"application/x-fceux-savestate", "FCEUX save state", {kMagic}, true}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    return HasMagic(head, 0, kMagic) ? 32 : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    if (file.size() < kHeaderSize) throw Damaged(kWhat, "its header is cut short");
    const std::uint32_t total = *Le32(file, 4);
    const std::uint32_t packed = *Le32(file, 12);
    if (total == 0 || total > kLargestState) throw Damaged(kWhat, "its header gives an impossible length");
    Located located;
    if (packed == kStored) {
      if (total > file.size() - kHeaderSize) throw Damaged(kWhat, "the state is cut short");
      located.kind = {"fceux", "FCEUX", "uncompressed"};
      located.ramOffset = FindFceuxRam(file, kHeaderSize, kHeaderSize + total, kWhat);
      return located;
    }
    if (packed > file.size() - kHeaderSize) throw Damaged(kWhat, "the compressed data is cut short");
    auto data = ZlibDecode(file.data() + kHeaderSize, packed, total);
    if (!data) throw Damaged(kWhat, "the compressed data does not decode to the length in its header");
    located.kind = {"fceux", "FCEUX", "compressed"};
    located.inPlace = false;
    located.ramOffset = FindFceuxRam(*data, 0, data->size(), kWhat);
    located.decoded = std::move(*data);
    return located;
  }

  // Compressed states only: a new stream and its length in the header;
  // the header's other fields and anything after the stream stay as found.
  Bytes Encode(const Bytes& file, const Bytes& decoded) const override {
    const Bytes packed = ZlibEncode(decoded.data(), decoded.size());
    const std::size_t oldEnd = kHeaderSize + *Le32(file, 12);
    Bytes out(file.begin(), file.begin() + kHeaderSize);
    PutLe32(out, 4, static_cast<std::uint32_t>(decoded.size()));
    PutLe32(out, 12, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(oldEnd), file.end());
    return out;
  }
};

} // namespace

std::size_t FindFceuxRam(const Bytes& bytes, std::size_t begin, std::size_t end, std::string_view what) {
  std::size_t ram = 0;
  bool found = false;
  for (std::size_t chunk = begin; chunk < end;) {
    if (end - chunk < 5) throw Damaged(what, "a chunk header is cut short");
    const std::uint8_t type = bytes[chunk];
    const std::uint32_t size = *Le32(bytes, chunk + 1);
    const std::size_t payload = chunk + 5;
    if (size > end - payload) throw Damaged(what, "a chunk runs past the end of the state");
    const std::size_t chunkEnd = payload + size;
    if (type == kCpuChunk) {
      for (std::size_t entry = payload; entry < chunkEnd;) {
        if (chunkEnd - entry < 8) throw Damaged(what, "an entry header is cut short");
        const std::uint32_t entrySize = *Le32(bytes, entry + 4);
        if (entrySize > chunkEnd - entry - 8) throw Damaged(what, "an entry runs past the end of its chunk");
        if (HasMagic(bytes, entry, std::string_view("RAM\0", 4)) && entrySize == kCpuRamSize) {
          if (found) throw Damaged(what, "it holds CPU RAM twice");
          ram = entry + 8;
          found = true;
        }
        entry += 8 + entrySize;
      }
    }
    chunk = chunkEnd;
  }
  if (!found) throw Damaged(what, "it holds no CPU RAM");
  return ram;
}

const StateFormat& FceuxFormat() {
  static const Fceux format;
  return format;
}

} // namespace orlen2
