// The unit for files that are plainly no save state: a game image, a
// program, a picture, an archive, text (file_kinds.cpp, text_file.cpp), or
// a state of one of our formats whose header was overwritten (zeroed by a
// broken copy, say), known by the structure that follows its header and
// refused as a damaged state of that emulator. Without it, such a file
// would be taken for a Nesticle state, which has no header of its own, and
// a save would write into it.
#include "formats/file_kinds.h"
#include "formats/text_file.h"
#include "formats/units.h"

namespace orlen2 {
namespace {

// The format whose states `head` looks like after their header, if any.
const FormatDescriptor* OverwrittenOf(const Bytes& head, std::uint64_t size) {
  for (const StateFormat* format : AllFormats()) {
    const FormatDescriptor& descriptor = format->Descriptor();
    for (const AfterHeader signs : descriptor.afterHeader)
      if (signs(head, size)) return &descriptor;
  }
  return nullptr;
}

// What each finding bids: a magic string its bits; the rest less than any
// format's own magic (the structure after a header is also there when the
// header is whole), and more than Nesticle's 1.
constexpr int kWipedBid = 16;
constexpr int kTextBid = 8;

class NotAState : public StateFormat {
public:
  const FormatDescriptor& Descriptor() const override {
    static const FormatDescriptor descriptor{"not a save state", {}, {}, {}, {}, {}, {}, {}, {}, {{}, {}, {}, false}};
    return descriptor;
  }
  int Bid(const Bytes& head, std::uint64_t size, std::string_view) const override {
    if (const auto kind = KnownFileKind(head, size)) return kind->bits;
    if (OverwrittenOf(head, size)) return kWipedBid;
    return IsText(head, size) ? kTextBid : 0;
  }
  bool NeedsWholeFile() const override { return false; }
  Located Locate(const Bytes& head, std::uint64_t size) const override {
    if (const auto kind = KnownFileKind(head, size)) Refuse(*kind);
    if (const FormatDescriptor* wiped = OverwrittenOf(head, size))
      throw Damaged(wiped->what, "its header is overwritten, though what follows it is that of such a state");
    if (IsText(head, size)) Refuse("a text file");
    // A file that shows a Nesticle state's signs comes here only for its
    // name. Nothing here names the names Nesticle gives its states: a player
    // told them would rename the file, and it would then be written.
    const std::string doubt = NesticleDoubt(head, size);
    throw FormatError("The file is no save state this program knows: it bears no emulator's header, and " +
                      (doubt.empty() ? std::string("it is not a Nesticle state") : doubt));
  }

private:
  [[noreturn]] static void Refuse(std::string_view what) {
    throw FormatError("The file is " + std::string(what) + ", not a save state");
  }
  [[noreturn]] static void Refuse(const FileKind& kind) {
    if (kind.otherState)
      throw FormatError("The file is " + std::string(kind.what) + "; this program edits only NES save states");
    Refuse(kind.what);
  }
};

} // namespace

const StateFormat& NotAStateFormat() {
  static const NotAState format;
  return format;
}

} // namespace orlen2
