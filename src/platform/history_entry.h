// A version of a state in the history: one file, named after the time it
// was kept ("<ns since 1970>-<pid>-<count>-<size>.version"), that holds a
// few lines of text saying what it is, a blank line, then the state's bytes
// exactly as they were read.
#pragma once

#include "platform/binary_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orlen2 {

inline constexpr const char* kVersionEnding = ".version";

// What a version says of itself.
struct HistoryEntry {
  std::string id;           // its file's name: sorts by time, unique
  std::string file;         // the state's full name
  std::int64_t savedNs = 0; // when the save that replaced it began, in ns since 1970
  std::string by;           // the program that saved over it: "editor", "orlen2-state", "undo"
  std::string undoes;       // for a version an undo replaced: the id of the version it brought back
  std::uint64_t device = 0; // the file it was read from, as the system tells files apart
  std::uint64_t index = 0;
  std::uint64_t after = 0;  // the digest of the file the save left
  std::uint64_t digest = 0; // of its bytes
  std::uint64_t size = 0;
  Bytes window;         // CPU RAM from $0700 on, as far as the state held it
  bool damaged = false; // unreadable, cut short or not its digest: never written back
};

// A digest of a file's bytes (FNV-1a over 64-bit words, 64 bits): what
// tells one version of a state from another.
std::uint64_t DigestOf(const Bytes& bytes);

// The version's file for `entry` and the state's `bytes`.
Bytes EncodeVersion(const HistoryEntry& entry, const Bytes& bytes);
// A version as its file (`encoded`, nothing when it could not be read)
// holds it; `bytes`, when given, receives the state's bytes. A version that
// cannot be read whole, or is not its size or digest, is damaged.
HistoryEntry DecodeVersion(const std::string& id, const std::optional<Bytes>& encoded, Bytes* bytes);

// A new name for a version kept at `savedNs`: the time, this process and a
// count, so that names sort by time and two saves at once never share one.
// The keeper adds "-<size>", which SizeInId reads back.
std::string NewId(std::int64_t savedNs);
std::uint64_t SizeInId(const std::string& id);
// Whether `path` is a version a save killed while it wrote it left under
// its new name ("<id>.version.new"), its process gone.
bool LeftByAKill(const std::filesystem::path& path);

// Sixteen hex digits; a number in that base or in 10, all of `text`.
std::string Hex(std::uint64_t value);
std::optional<std::uint64_t> Number(const std::string& text, int base);

} // namespace orlen2
