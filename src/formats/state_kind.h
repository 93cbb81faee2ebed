// What a state is, as a value: the program that wrote it and in which of
// its forms. Saves compare kinds to tell that a state kept its format; the
// words people read are made from a kind here and nowhere else, and a
// program tells kinds apart by `id` and `core`, never by the words.
#pragma once

#include <string>
#include <utility>

namespace orlen2 {

struct StateKind {
  StateKind() = default;
  StateKind(std::string id, std::string emulator, std::string variant = {}, std::string game = {})
      : id(std::move(id)), emulator(std::move(emulator)), variant(std::move(variant)), game(std::move(game)) {}

  std::string id;       // the emulator, for programs: "fceux", "retroarch", "libretro-core", "mesen-0.9"
  std::string core;     // a libretro core's, for programs: "fceumm"; empty for a standalone emulator's
  std::string emulator; // "FCEUX", "RetroArch, FCEUmm core", "Mesen 0.9"
  std::string variant;  // "compressed", "gzip", "live"; empty for a format of one form
  std::string game;     // the running game's name, for a game running live

  // "FCEUX (compressed)", "Nesticle", "RetroArch (live, Orlen 2)".
  std::string Text() const;
  // The kind after the document in a window's title, without the game,
  // which is the document there: "FCEUX, compressed", "RetroArch, live".
  std::string Form() const;

  bool operator==(const StateKind& other) const {
    return id == other.id && core == other.core && emulator == other.emulator && variant == other.variant &&
           game == other.game;
  }
  bool operator!=(const StateKind& other) const { return !(*this == other); }
};

} // namespace orlen2
