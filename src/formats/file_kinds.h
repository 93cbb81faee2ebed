// Files that are plainly no NES save state, known by their magic: a game
// image, a program, a picture, an archive, another system's state.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlen2 {

struct FileKind {
  std::string_view what; // as a message names it: "a PNG picture"
  int bits;              // what its magic and checks are worth
  bool otherState;       // another system's save state or movie
};

// The kind whose magic `head` (of a file of `size` bytes) bears with the
// most evidence, if any.
std::optional<FileKind> KnownFileKind(const Bytes& head, std::uint64_t size);

} // namespace orlen2
