// What a save asks of the history, behind an interface: a program that
// keeps no history (the page) links none of it.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>
#include <string>

namespace orlen2 {

class VersionKeeper {
public:
  virtual ~VersionKeeper() = default;
  // Keeps `before`, the whole file as read, whose RAM from $0700 was
  // `window`, before a save that leaves the file as `after` (its digest).
  // Returns the version's id; nothing when no version was kept: a save
  // that changes no byte, or one whose version could not be kept
  // (`notKept` receives why).
  virtual std::string Keep(const std::string& fileName, const Bytes& before, std::uint64_t after, const Bytes& window,
                           std::string* notKept) = 0;
  // After a save that wrote: records the file it left.
  virtual void Settle(const std::string& fileName) = 0;
  // After a failed save: forgets its version `id` when the file is still
  // `before` (one that may hold part of the save keeps it).
  virtual void ForgetIfUnchanged(const std::string& fileName, const std::string& id, const Bytes& before) = 0;
};

} // namespace orlen2
