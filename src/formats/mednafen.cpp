// Placeholder until the unit is written.
#include "units.h"

namespace orlen2 {
namespace {

class Unit : public StateFormat {
public:
  std::string_view Name() const override { return "mednafen"; }
  int Bid(const Bytes&, std::uint64_t) const override { return 0; }
  Located Locate(const Bytes&, std::uint64_t) const override { throw FormatError("not yet"); }
};

} // namespace

const StateFormat& MednafenFormat() {
  static const Unit format;
  return format;
}

} // namespace orlen2
