/*
 * Keeps the list of formats and picks one for a file: Recognise asks each format in AllFormats for
 * its bid and keeps the highest, falling back to the unit that refuses what is no state. It also
 * holds the default Encode, which refuses, and the message for a damaged file.
 */
#include "formats/format.h"

#include "formats/units.h"

namespace orlen2 {

Bytes StateFormat::Encode(const Bytes&, const Bytes&) const {
  throw FormatError(std::string(Name()) + " states are edited in place");
}

const std::vector<const StateFormat*>& AllFormats() {
  // Built once, on the first call; its order also settles ties in Recognise.
  static const std::vector<const StateFormat*> formats{
      &NesticleFormat(),      &FceuxFormat(),          &RetroArchFormat(), &NestopiaFormat(),
      &MednafenFormat(),      &MesenFormat(),          &CoreStateFormat(), &VirtuaNesFormat(),
      &NintendulatorFormat(), &OtherEmulatorsFormat(), &NotAStateFormat()};
  return formats;
}

const StateFormat& Recognise(const Bytes& head, std::uint64_t fileSize, std::string_view fileName) {
  // A file nobody claims, Nesticle included, is refused.
  const StateFormat* best = &NotAStateFormat();
  int bestBid = 0;
  for (const StateFormat* format : AllFormats()) {
    const int bid = format->Bid(head, fileSize, fileName);
    // Strictly greater: on a tie the earlier format keeps the file, and a bid of 0 never wins.
    if (bid > bestBid) {
      best = format;
      bestBid = bid;
    }
  }
  return *best;
}

FormatError Damaged(std::string_view what, const std::string& detail) {
  return FormatError("The file looks like " + std::string(what) + " save state, but it is damaged (" + detail + ")");
}

} // namespace orlen2
