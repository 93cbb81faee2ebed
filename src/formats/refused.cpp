// Containers this program recognises but does not edit: recognised by
// their whole magic string, so that no Nesticle state (whose first bytes
// are the game's battery RAM) is taken for one, and refused with a message
// that names them. Never written.
#include "codec.h"
#include "units.h"

namespace orlen2 {
namespace {

class Refused : public StateFormat {
public:
  Refused(std::string_view name, std::string_view magic, std::string_view what)
      : name_(name), magic_(magic), what_(what) {}
  std::string_view Name() const override { return name_; }
  int Bid(const Bytes& head, std::uint64_t) const override {
    return HasMagic(head, 0, magic_) ? static_cast<int>(8 * magic_.size()) : 0;
  }
  Located Locate(const Bytes&, std::uint64_t) const override {
    throw FormatError("The file is " + std::string(what_) + ", which this program cannot edit; it was not changed");
  }

private:
  std::string_view name_;
  std::string_view magic_;
  std::string_view what_;
};

} // namespace

std::vector<const StateFormat*> RefusedFormats() {
  using namespace std::string_view_literals;
  static const Refused formats[] = {
      {"Mednafen", "MDFNSVST", "a Mednafen save state"},
      {"gzip", "\x1f\x8b\x08"sv, "a gzip-compressed file (such as a Mednafen save state)"},
  };
  std::vector<const StateFormat*> list;
  for (const Refused& format : formats) list.push_back(&format);
  return list;
}

} // namespace orlen2
