// Files that are plainly no save state: a game image, an archive, a picture.
// Without this, such a file would be taken for a Nesticle state, which has no
// header of its own, and a save would write into it. Each is known by its
// whole magic string, so no Nesticle state (whose first bytes are the game's
// battery RAM) is refused by a chance match of two bytes.
#include "codec.h"
#include "units.h"

namespace orlen2 {
namespace {

using namespace std::string_view_literals;

struct Kind {
  std::string_view magic;
  std::string_view what;
};
constexpr Kind kKinds[] = {
    {"NES\x1a"sv, "an NES game image"},          {"FDS\x1a"sv, "a Famicom Disk System image"},
    {"UNIF"sv, "an NES game image (UNIF)"},      {"PK\x03\x04"sv, "a ZIP archive"},
    {"7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive"}, {"Rar!\x1a\x07"sv, "a RAR archive"},
    {"\x89PNG\r\n\x1a\n"sv, "a PNG picture"},
};

const Kind* KindOf(const Bytes& head) {
  for (const Kind& kind : kKinds)
    if (HasMagic(head, 0, kind.magic)) return &kind;
  return nullptr;
}

class NotAState : public StateFormat {
public:
  std::string_view Name() const override { return "not a save state"; }
  int Bid(const Bytes& head, std::uint64_t) const override {
    const Kind* kind = KindOf(head);
    return kind ? static_cast<int>(8 * kind->magic.size()) : 0;
  }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes& head, std::uint64_t) const override {
    const Kind* kind = KindOf(head);
    throw FormatError("The file is " + std::string(kind ? kind->what : "of another kind") +
                      ", not a save state; it was not changed");
  }
};

} // namespace

const StateFormat& NotAStateFormat() {
  static const NotAState format;
  return format;
}

} // namespace orlen2
