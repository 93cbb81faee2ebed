// The copy a rewrite in place keeps: its name beside the file, its
// contents (the old state, the new bytes and a record of both), and what
// the file is, set against it. Only interrupted_save.cpp reads these.
#pragma once

#include "platform/binary_file.h"
#include "platform/interrupted_save.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orlen2::copy_record {

// ".NAME.orlen2.bak" beside the file `path` names (CopyNameOf).
std::filesystem::path CopyPath(const std::string& path);

// A copy's contents, split.
struct CopyParts {
  Bytes old;
  std::optional<Bytes> written; // none in a copy an older version kept
  std::uint64_t device = 0;     // the file it is of; 0 in a copy an older version kept
  std::uint64_t index = 0;
};
CopyParts SplitCopy(Bytes copy);

// What `file` is, set against the copy's parts.
CopyVerdict Judge(const Bytes& file, const CopyParts& parts);

} // namespace orlen2::copy_record
