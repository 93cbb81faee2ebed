// The format units over any bytes: recognition and the walk to CPU RAM never
// crash or read outside the input; what they find lies within the file (or
// the decoded data); and a state rebuilt around changed RAM reads back as
// the same format holding exactly the changed RAM, so a save can never
// write outside the RAM it meant to change.
#include "state/field_map.h"
#include "formats/format.h"

#include <cstdlib>

using namespace orlen2;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  // Under a Nesticle name, so that every unit can win.
  const StateFormat& format = Recognise(file, file.size(), "fuzz.st0");
  Located located;
  try {
    located = format.Locate(file, file.size());
  } catch (const FormatError&) {
    return 0; // refused: nothing is ever written
  }
  Check(located.ramLength <= kCpuRamSize);
  if (located.inPlace) {
    Check(located.decoded.empty());
    Check(located.ramOffset + located.ramLength <= size || located.ramLength == 0);
    return 0;
  }
  Check(located.ramLength == kCpuRamSize);
  Check(located.ramOffset + kCpuRamSize <= located.decoded.size());

  Bytes changed = located.decoded;
  for (std::size_t address = kWindowFirst; address < kWindowEnd; ++address)
    changed[located.ramOffset + address] ^= 0xA5;
  Bytes rebuilt;
  try {
    rebuilt = format.Encode(file, changed);
  } catch (const FormatError&) {
    return 0; // a state that cannot be rebuilt is not saved
  }
  const Located again = format.Locate(rebuilt, rebuilt.size());
  Check(again.kind == located.kind);
  Check(again.ramOffset == located.ramOffset);
  Check(again.decoded == changed);
  return 0;
}
