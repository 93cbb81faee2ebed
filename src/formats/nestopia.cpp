// Nestopia (.nst, slots .ns1-.ns9): a Nestopia state on its own. The RAM
// chunk is stored (edited in place) or zlib-compressed, in which case the
// file is built again with the chunk's new length carried through every
// enclosing chunk.
#include "formats/codec.h"
#include "formats/nestopia_chunks.h"
#include "formats/extensions.h"
#include "formats/units.h"

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNst("NST\x1a", 4);
constexpr std::string_view kCpu("CPU\0", 4);
constexpr std::string_view kRam("RAM\0", 4);
constexpr std::string_view kWhat = "a Nestopia";

// The chunk at `at`, which must lie within [at, end): its payload's bounds.
struct Chunk {
  std::size_t payload;
  std::size_t end;
};
Chunk ChunkAt(const Bytes& bytes, std::size_t at, std::size_t end, std::string_view what) {
  if (end - at < 8) throw Damaged(what, "a chunk header is cut short");
  const std::uint32_t length = *Le32(bytes, at + 4);
  if (length > end - at - 8) throw Damaged(what, "a chunk runs past the end of the one holding it");
  return {at + 8, at + 8 + length};
}

// The one child chunk `id` of [begin, end); every child must fit.
std::size_t OnlyChild(const Bytes& bytes, std::size_t begin, std::size_t end, std::string_view id,
                      std::string_view what, const char* missing) {
  std::size_t found = end;
  for (std::size_t at = begin; at < end;) {
    const Chunk chunk = ChunkAt(bytes, at, end, what);
    if (HasMagic(bytes, at, id)) {
      if (found != end) throw Damaged(what, "a chunk it needs appears twice");
      found = at;
    }
    at = chunk.end;
  }
  if (found == end) throw Damaged(what, missing);
  return found;
}

// RAM as the file keeps it, decoded.
Bytes RamOf(const Bytes& file, const NestopiaRam& ram) {
  if (!ram.compressed) return Bytes(file.begin() + ram.payload + 1, file.begin() + ram.payload + 1 + kCpuRamSize);
  auto decoded = ZlibDecode(file.data() + ram.payload + 1, ram.length - 1, kCpuRamSize);
  if (!decoded) throw Damaged(kWhat, "its compressed CPU RAM does not decode to 2 KiB");
  return std::move(*decoded);
}

// The signs of its states after their header, which tell one whose header
// was overwritten (the descriptor's afterHeader).

// Nestopia's chunks: the CPU's, holding its registers first, near the start.
bool NestopiaChunks(const Bytes& head, std::uint64_t) {
  for (std::size_t at = 8; at <= 64 && at + 16 <= head.size(); at += 4)
    if (HasMagic(head, at, "CPU\0"sv) && HasMagic(head, at + 8, "REG\0"sv)) return true;
  return false;
}

class Nestopia : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"Nestopia",
                                             kWhat,
                                             "Nestopia Save States",
                                             Join({{".nst"}, Numbered(".ns", '1', '9')}),
                                             {},
                                             "  Nestopia   .nst, .ns1 to .ns9\n",
                                             {NestopiaChunks},
                                             {InData("nestopia/state")},
                                             {BesideProgram("nestopia", "states")},
                                             {"application/x-nestopia-savestate", "Nestopia save state", {kNst}, true}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t, std::string_view) const override {
    return HasMagic(head, 0, kNst) ? 32 : 0;
  }

  Located Locate(const Bytes& file, std::uint64_t) const override {
    const NestopiaRam ram = FindNestopiaRam(file, 0, file.size(), kWhat);
    Located located;
    if (!ram.compressed) {
      located.kind = {"nestopia", "Nestopia", "uncompressed"};
      located.ramOffset = ram.payload + 1;
      return located;
    }
    // The decoded data is the RAM itself: the rest of the file is kept as it is.
    located.kind = {"nestopia", "Nestopia", "compressed"};
    located.inPlace = false;
    located.decoded = RamOf(file, ram);
    return located;
  }

  Bytes Encode(const Bytes& file, const Bytes& decoded) const override {
    const NestopiaRam ram = FindNestopiaRam(file, 0, file.size(), kWhat);
    Bytes payload{1};
    const Bytes packed = ZlibEncode(decoded.data(), decoded.size());
    payload.insert(payload.end(), packed.begin(), packed.end());
    Bytes out(file.begin(), file.begin() + ram.payload);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), file.begin() + ram.payload + ram.length, file.end());
    // The RAM chunk and the chunks around it grow or shrink with the payload.
    const auto change = static_cast<std::int64_t>(payload.size()) - static_cast<std::int64_t>(ram.length);
    for (const std::size_t field : ram.lengths)
      PutLe32(out, field, static_cast<std::uint32_t>(*Le32(out, field) + change));
    return out;
  }
};

} // namespace

NestopiaRam FindNestopiaRam(const Bytes& bytes, std::size_t begin, std::size_t end, std::string_view what) {
  if (!HasMagic(bytes, begin, kNst)) throw Damaged(what, "its state does not start with Nestopia's header");
  const Chunk state = ChunkAt(bytes, begin, end, what);
  const std::size_t cpuAt = OnlyChild(bytes, state.payload, state.end, kCpu, what, "it holds no CPU");
  const Chunk cpu = ChunkAt(bytes, cpuAt, state.end, what);
  const std::size_t ramAt = OnlyChild(bytes, cpu.payload, cpu.end, kRam, what, "it holds no CPU RAM");
  const Chunk chunk = ChunkAt(bytes, ramAt, cpu.end, what);
  NestopiaRam ram;
  ram.payload = chunk.payload;
  ram.length = chunk.end - chunk.payload;
  ram.lengths = {begin + 4, cpuAt + 4, ramAt + 4};
  if (ram.length < 1) throw Damaged(what, "its CPU RAM is empty");
  if (bytes[ram.payload] > 1) throw Damaged(what, "its CPU RAM is kept in a way this program does not know");
  ram.compressed = bytes[ram.payload] == 1;
  if (!ram.compressed && ram.length != 1 + kCpuRamSize) throw Damaged(what, "its CPU RAM is not 2 KiB");
  return ram;
}

const StateFormat& NestopiaFormat() {
  static const Nestopia format;
  return format;
}

} // namespace orlen2
