#include "platform/copy_record.h"

#include "platform/failure.h"
#include "platform/system_calls.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace orlen2 {

using namespace os;

namespace copy_record {
namespace {

// A name of up to 255 bytes, the most most file systems allow, takes the
// dot and ".orlen2.bak" when it has at most this many bytes.
constexpr std::size_t kLongestCopiedName = 255 - std::string_view(".").size() - std::string_view(".orlen2.bak").size();

// The copy's record, its last bytes: a mark, the device and index of the
// file it is of, then the lengths of the old contents and of the new
// bytes, each 8 bytes, least significant first. Copies of earlier versions
// have the old mark and no device or index.
constexpr std::string_view kCopyMark = "orlen2 copy+file";
constexpr std::size_t kCopyRecord = 16 + 8 + 8 + 8 + 8;
constexpr std::string_view kOldCopyMark = "orlen2 new bytes";
constexpr std::size_t kOldCopyRecord = 16 + 8 + 8;

void PutLength(Bytes& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint64_t GetLength(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Whether `file` is what the rewrite could have left of `old` on its way
// to `written`: the new bytes written from the start up to where it was
// stopped and the old ones after (a kill), or each disk sector wholly the
// old state's or wholly the new one's (a power loss). Any other mix of the
// two was written since, by another save or program.
bool CouldBeTorn(const Bytes& file, const Bytes& old, const Bytes& written) {
  std::size_t cut = 0;
  while (cut < file.size() && cut < written.size() && file[cut] == written[cut]) ++cut;
  bool prefix = file.size() == old.size() || cut == file.size();
  for (std::size_t i = cut; prefix && i < file.size(); ++i) prefix = i < old.size() && file[i] == old[i];
  if (prefix) return true;
  if (file.size() != old.size() && file.size() != written.size()) return false;
  constexpr std::size_t kSector = 512;
  for (std::size_t start = 0; start < file.size(); start += kSector) {
    bool wasOld = true;
    bool isNew = true;
    for (std::size_t i = start; i < std::min(start + kSector, file.size()); ++i) {
      wasOld = wasOld && i < old.size() && file[i] == old[i];
      isNew = isNew && i < written.size() && file[i] == written[i];
    }
    if (!wasOld && !isNew) return false;
  }
  return true;
}

} // namespace

std::filesystem::path CopyPath(const std::string& path) {
  fs::path target;
  try {
    target = RealTarget(path);
  } catch (const FileError&) {
    target = fs::u8path(path); // the file is gone; its copy may not be
  }
  std::string name = target.filename().u8string();
  if (name.size() > kLongestCopiedName) {
    // FNV-1a of the whole name tells apart two long names that begin alike.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + tail;
  }
  return target.parent_path() / fs::u8path("." + name + ".orlen2.bak");
}

CopyParts SplitCopy(Bytes copy) {
  CopyParts parts;
  const std::size_t size = copy.size();
  const auto marked = [&copy, size](std::string_view mark, std::size_t record) {
    return size >= record &&
           std::equal(mark.begin(), mark.end(), copy.begin() + static_cast<std::ptrdiff_t>(size - record));
  };
  const bool owned = marked(kCopyMark, kCopyRecord);
  const std::size_t record = owned ? kCopyRecord : kOldCopyRecord;
  if (owned || marked(kOldCopyMark, kOldCopyRecord)) {
    const std::uint64_t oldLength = GetLength(copy, size - 16);
    const std::uint64_t newLength = GetLength(copy, size - 8);
    if (oldLength <= size && newLength <= size && oldLength + newLength + record == size) {
      if (owned) {
        parts.device = GetLength(copy, size - 32);
        parts.index = GetLength(copy, size - 24);
      }
      const auto newStart = copy.begin() + static_cast<std::ptrdiff_t>(oldLength);
      parts.written = Bytes(newStart, newStart + static_cast<std::ptrdiff_t>(newLength));
      copy.resize(static_cast<std::size_t>(oldLength));
    }
  }
  parts.old = std::move(copy);
  return parts;
}

CopyVerdict Judge(const Bytes& file, const CopyParts& parts) {
  if (file == parts.old) return CopyVerdict::Settled;
  if (!parts.written) return CopyVerdict::Changed;
  const Bytes& written = *parts.written;
  if (file == written) return CopyVerdict::Settled;
  return CouldBeTorn(file, parts.old, written) ? CopyVerdict::Torn : CopyVerdict::Changed;
}

} // namespace copy_record

using namespace copy_record;

std::string CopyNameOf(const std::string& path) { return CopyPath(path).u8string(); }

Bytes CopyContents(const Bytes& old, const Bytes& written, std::uint64_t device, std::uint64_t index) {
  Bytes copy;
  copy.reserve(old.size() + written.size() + kCopyRecord);
  copy.insert(copy.end(), old.begin(), old.end());
  copy.insert(copy.end(), written.begin(), written.end());
  copy.insert(copy.end(), kCopyMark.begin(), kCopyMark.end());
  PutLength(copy, device);
  PutLength(copy, index);
  PutLength(copy, old.size());
  PutLength(copy, written.size());
  return copy;
}

} // namespace orlen2
