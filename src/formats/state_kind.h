// What a state is, as a value: the program that wrote it and in which of
// its forms. Saves compare kinds to tell that a state kept its format; the
// words people read are made from a kind here and nowhere else.
#pragma once

#include <string>
#include <utility>

namespace orlen2 {

struct StateKind {
  StateKind() = default;
  StateKind(std::string emulator, std::string variant = {}, std::string game = {})
      : emulator(std::move(emulator)), variant(std::move(variant)), game(std::move(game)) {}

  std::string emulator; // "FCEUX", "RetroArch, fceumm core", "Mesen 0.9"
  std::string variant;  // "compressed", "gzip", "live"; empty for a format of one form
  std::string game;     // the running game's name, for a game running live

  // "FCEUX (compressed)", "Nesticle", "RetroArch (live, Orlen 2)".
  std::string Text() const;
  // The kind after the document in a window's title, without the game,
  // which is the document there: "FCEUX, compressed", "RetroArch, live".
  std::string Form() const;

  bool operator==(const StateKind& other) const {
    return emulator == other.emulator && variant == other.variant && game == other.game;
  }
  bool operator!=(const StateKind& other) const { return !(*this == other); }
};

} // namespace orlen2
