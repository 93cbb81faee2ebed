// Nesticle (.st0-.st9): no header at all. CPU RAM lies at offset 0x2000,
// after the cartridge's 8 KiB of battery RAM, so the first bytes of a state
// are whatever the game keeps there.
#include "formats/units.h"

namespace orlen2 {
namespace {

constexpr std::uint64_t kRamOffset = 0x2000;

class Nesticle : public StateFormat {
public:
  std::string_view Name() const override { return "Nesticle"; }
  // Any file may be one: the least evidence there is.
  int Bid(const Bytes&, std::uint64_t) const override { return 1; }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes&, std::uint64_t fileSize) const override {
    Located located;
    located.description = "Nesticle";
    located.ramOffset = kRamOffset;
    // A short file holds less of the RAM; the caller refuses what it needs
    // and cannot find.
    located.ramLength = fileSize > kRamOffset ? std::min<std::uint64_t>(kCpuRamSize, fileSize - kRamOffset) : 0;
    return located;
  }
};

} // namespace

const StateFormat& NesticleFormat() {
  static const Nesticle format;
  return format;
}

} // namespace orlen2
