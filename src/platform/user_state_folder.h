// This user's folder for what programs keep between runs, on Linux and the
// like: $XDG_STATE_HOME, else ~/.local/state. A relative name counts as
// not set, as the XDG base directories have it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orlen2 {

inline std::optional<std::filesystem::path> UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::filesystem::path(state);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "state";
  return std::nullopt;
}

} // namespace orlen2
