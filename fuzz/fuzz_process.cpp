// Load and save of Nesticle states over fuzzed file contents, sizes, field
// texts, toggles and write faults. What must hold for the player:
// - a save changes only the map's bytes, and those to the right values;
// - a refused or failed save changes nothing;
// - no operation changes the file's length;
// - a failed load changes no field;
// - the busy pointer is off afterwards.
#include "failing_disk.h"
#include "platform/conversions.h"
#include "state/field_map.h"
#include "state/process.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orlen2;

namespace {

class Input {
public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Text() {
    const std::size_t length = Byte() % 8;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(Byte());
    return text;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Busy : BusyIndicator {
  bool on = false;
  void SetBusy(bool busy) override { on = busy; }
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// The one scratch file of a fuzzing run, removed when the run ends.
class ScratchFile {
public:
  ScratchFile() {
    // On tmpfs where there is one: a save ends with fsync, cheap there. A
    // file with no header of its own is a Nesticle state only when named
    // as Nesticle names its slots.
    char name[] = "/dev/shm/orlen2-fuzz-XXXXXX.st0";
    int fd = mkstemps(name, 4);
    if (fd < 0) {
      std::snprintf(name, sizeof name, "%s", "/tmp/orlen2-fuzz-XXXXXX.st0");
      fd = mkstemps(name, 4);
    }
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

const std::string& FilePath() {
  static const ScratchFile file;
  return file.Path();
}

// A Nesticle state keeps CPU RAM $0000 at offset 0x2000.
std::size_t OffsetOf(std::uint16_t address) { return 0x2000u + address; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // Sizes around the end of the map matter most; now and then a tiny file.
  const std::uint8_t sizeByte = in.Byte();
  const std::size_t fileSize = sizeByte < 16 ? sizeByte * 700u : 10100u + (sizeByte - 16u) % 48u;
  std::vector<std::uint8_t> before(fileSize);
  for (std::size_t i = 0; i < fileSize; ++i) before[i] = static_cast<std::uint8_t>(i * 131u + sizeByte);
  for (const MapEntry& entry : kFieldMap)
    if (OffsetOf(entry.address) < fileSize) before[OffsetOf(entry.address)] = in.Byte();
  {
    FILE* f = std::fopen(FilePath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(before.data(), 1, before.size(), f);
    std::fclose(f);
  }

  TextFieldSet fields;
  for (std::string& text : fields.texts) text = in.Text();
  const std::uint8_t flags = in.Byte();
  fields.spells = flags & 1 ? "Have all Spells    ON " : flags & 2 ? in.Text() : "Have all Spells    OFF";
  fields.items = flags & 4 ? "Have all Items     ON " : "Have all Items     OFF";
  fields.thrust = flags & 8 ? 1 : (flags & 16 ? 2 : 0);
  const std::uint8_t faultByte = in.Byte();

  Busy busy;
  Process process(busy);

  if (flags & 32) {
    // Load first: a failed load changes no field.
    const TextFieldSet old = fields;
    const bool loaded = static_cast<bool>(process.LoadState(fields, FilePath()));
    Check(!busy.on);
    Check(loaded == (fileSize > OffsetOf(kLastLoadAddress)));
    if (!loaded) Check(fields.texts == old.texts);
    Check(ReadAll(FilePath()) == before);
  }

  testing::FailingDisk disk;
  if (faultByte % 4 == 1) {
    disk.failWrite = 1 + (faultByte / 4) % 2; // a save makes one write; a second never comes
    disk.tornBytes = faultByte / 8;           // part of the failing write may land first
  }
  disk.failSync = faultByte % 4 == 2;
  disk.failClose = faultByte % 4 == 3;
  const Result saved = process.SaveState(fields, FilePath());
  Check(!busy.on);
  const std::vector<std::uint8_t> after = ReadAll(FilePath());
  Check(after.size() == before.size());
  if (!saved) {
    Check(!saved.failure().reason.empty());
    Check(after == before);
    return 0;
  }
  // Saved: exactly the map's writes, and nothing else.
  std::vector<std::uint8_t> expected = before;
  int writes = 0;
  for (const MapEntry& entry : kFieldMap) {
    switch (entry.kind) {
    case EntryKind::Field: {
      const auto byte = ToByte(NumericValue(fields.FieldText(entry.field)));
      Check(byte.has_value());
      expected[OffsetOf(entry.address)] = *byte;
      ++writes;
      break;
    }
    case EntryKind::Run:
      if (ReadsOn(fields.ToggleCaption(entry.toggle)))
        for (std::uint32_t i = 0; i < entry.width; ++i, ++writes) expected[OffsetOf(entry.address) + i] = entry.value;
      break;
    case EntryKind::Marker:
      if (fields.ThrustState() == 1) {
        expected[OffsetOf(entry.address)] = entry.value;
        ++writes;
      }
      break;
    }
  }
  Check(after == expected);
  Check(writes > 0);
  Check(disk.failWrite != 1); // an injected fault never ends in success
  Check(!disk.failSync && !disk.failClose);
  return 0;
}
