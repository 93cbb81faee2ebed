/*
 * Turns a StateKind into words: Text brackets the variant and game after the emulator, and Form
 * appends only the variant.
 */
#include "formats/state_kind.h"

namespace orlen2 {

std::string StateKind::Text() const {
  std::string inBrackets = variant;
  // The comma appears only when both a variant and a game are present, e.g. "live, Orlen 2".
  if (!game.empty()) inBrackets += (inBrackets.empty() ? "" : ", ") + game;
  return inBrackets.empty() ? emulator : emulator + " (" + inBrackets + ")";
}

std::string StateKind::Form() const { return variant.empty() ? emulator : emulator + ", " + variant; }

} // namespace orlen2
