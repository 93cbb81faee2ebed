// A version's file: its name and what it holds.
#include "platform/history_entry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#else
#include <process.h>
#endif

namespace orlen2 {

namespace {

// Required as the first header line. DecodeVersion stores it as a key with no value and marks a
// version whose first line differs as damaged.
constexpr const char* kFirstLine = "orlen2 history 1";

// Lowercase, high nibble first, two digits a byte: {0xA7, 0x05} becomes "a705". BytesOfHex
// reverses it, and an odd length or any pair Number rejects yields nothing.
std::string HexOf(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::optional<Bytes> BytesOfHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::optional<std::uint64_t> byte = Number(text.substr(i, 2), 16);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

} // namespace

std::uint64_t DigestOf(const Bytes& bytes) {
  // FNV-1a over eight bytes at a time (little-endian), then the rest one by
  // one: a version's digest is taken twice a save, and bytewise it would
  // cost a large state's save a tenth of a millisecond.
  std::uint64_t hash = 14695981039346656037ull;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    // Builds the word little-endian by shifting in its highest byte first: bytes 01..08 give
    // 0x0807060504030201. The result differs from bytewise FNV-1a and matches only other values of
    // this function.
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[at + static_cast<std::size_t>(i)];
    hash = (hash ^ word) * 1099511628211ull;
  }
  // The fewer than eight bytes left go in one at a time; an empty input returns the starting value
  // unchanged.
  for (; at < bytes.size(); ++at) hash = (hash ^ bytes[at]) * 1099511628211ull;
  return hash;
}

std::string Hex(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::optional<std::uint64_t> Number(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  // Anything left after the digits rejects the whole text, so "12x" gives nothing. An empty text,
  // which strtoull would read as 0, is turned away above.
  if (*end != '\0') return std::nullopt;
  return value;
}

Bytes EncodeVersion(const HistoryEntry& entry, const Bytes& bytes) {
  // Header keys come in a fixed order, then a blank line, then the raw state. Digest and size
  // cover only the state's bytes, which is what DecodeVersion checks the body against.
  std::string head = std::string(kFirstLine) + "\nfile: " + entry.file + "\nsaved: " + std::to_string(entry.savedNs) +
                     "\nby: " + entry.by + "\nundoes: " + entry.undoes + "\nbefore: " + Hex(entry.device) + " " +
                     Hex(entry.index) + "\nafter: " + Hex(entry.after) + "\ndigest: " + Hex(DigestOf(bytes)) +
                     "\nsize: " + std::to_string(bytes.size()) + "\nvalues: " + HexOf(entry.window) + "\n\n";
  Bytes encoded(head.begin(), head.end());
  encoded.insert(encoded.end(), bytes.begin(), bytes.end());
  return encoded;
}

HistoryEntry DecodeVersion(const std::string& id, const std::optional<Bytes>& encoded, Bytes* bytes) {
  HistoryEntry entry;
  entry.id = id;
  // Damaged until the last check clears it, so each early return reports a version that could not
  // be read.
  entry.damaged = true;
  if (!encoded) return entry;
  std::size_t at = 0;
  std::vector<std::pair<std::string, std::string>> lines;
  while (true) {
    const auto end = std::find(encoded->begin() + static_cast<std::ptrdiff_t>(at), encoded->end(), '\n');
    if (end == encoded->end()) return entry;
    const std::string line(encoded->begin() + static_cast<std::ptrdiff_t>(at), end);
    at = static_cast<std::size_t>(end - encoded->begin()) + 1;
    if (line.empty()) break;
    const std::size_t colon = line.find(": ");
    // A line without ": " becomes a key with an empty value; a repeated key is read again, and the
    // later value wins.
    lines.emplace_back(colon == std::string::npos ? line : line.substr(0, colon),
                       colon == std::string::npos ? std::string() : line.substr(colon + 2));
  }
  if (lines.empty() || lines[0].first != kFirstLine) return entry;
  bool whole = true;
  const auto number = [&whole](const std::string& text, int base) {
    const std::optional<std::uint64_t> value = Number(text, base);
    whole &= value.has_value();
    return value.value_or(0);
  };
  for (const auto& [key, value] : lines) {
    if (key == "file") entry.file = value;
    if (key == "saved") entry.savedNs = static_cast<std::int64_t>(number(value, 10));
    if (key == "by") entry.by = value;
    if (key == "undoes") entry.undoes = value;
    if (key == "before") {
      const std::size_t blank = value.find(' ');
      entry.device = number(value.substr(0, blank), 16);
      // Two hex fields split at the first space. Without the second, the empty text fails Number
      // and marks the entry not whole.
      entry.index = number(blank == std::string::npos ? "" : value.substr(blank + 1), 16);
    }
    if (key == "after") entry.after = number(value, 16);
    if (key == "digest") entry.digest = number(value, 16);
    if (key == "size") entry.size = number(value, 10);
    if (key == "values") {
      const std::optional<Bytes> window = BytesOfHex(value);
      whole &= window.has_value();
      if (window) entry.window = *window;
    }
  }
  Bytes state(encoded->begin() + static_cast<std::ptrdiff_t>(at), encoded->end());
  // Sound only if every number parsed, a file is named, and the body's length and digest match the
  // header.
  entry.damaged = !whole || entry.file.empty() || state.size() != entry.size || DigestOf(state) != entry.digest;
  if (bytes) *bytes = std::move(state);
  return entry;
}

std::string NewId(std::int64_t savedNs) {
  static std::atomic<unsigned> count{0};
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = static_cast<long>(::getpid());
#endif
  char id[64];
  // The time is padded to twenty digits so ids sort as text in time order: 5 ns becomes
  // "00000000000000000005-<pid>-0" on the first call.
  std::snprintf(id, sizeof id, "%020lld-%ld-%u", static_cast<long long>(savedNs), pid, count++);
  return id;
}

std::uint64_t SizeInId(const std::string& id) {
  const std::size_t dash = id.rfind('-');
  // The field after the last dash: "5-12-3-4096" gives 4096. No dash, or a field that is not a
  // number, gives 0.
  return dash == std::string::npos ? 0 : Number(id.substr(dash + 1), 10).value_or(0);
}

bool LeftByAKill(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return false; // Windows gives no cheap look at whether a process lives; the leftovers are small
#else
  if (path.extension() != ".new") return false;
  const std::string name = path.filename().string();
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos) return false;
  // The name starts with the time, so the text after the first dash is the pid; strtol stops at
  // the dash that follows it.
  const long pid = std::strtol(name.c_str() + dash + 1, nullptr, 10);
  // Signal 0 only checks that the process exists. ESRCH means there is none with that pid, while
  // any other failure, such as EPERM, leaves the file in place.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
#endif
}

} // namespace orlen2
