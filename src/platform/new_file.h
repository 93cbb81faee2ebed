// New files beside the file they are for: written under a hidden name
// (".NAME.orlen2-XXXXXX"; a long NAME cut and followed by a hash of all of
// it), flushed, then renamed into place or removed. A save killed before its
// rename leaves such a file; the next save of the same file removes it.
#pragma once

#include "platform/system_calls.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlen2::os {

// A new file, open for writing. Removed again unless it was given its name
// (kept_).
class TempFile {
public:
  explicit TempFile(fs::path path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (handle_ >= 0) CloseFd(handle_);
    if (!kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
    for (const int hold : holds_) CloseFd(hold);
  }
  // Marks the file now at the hidden name as this save's until it ends, so
  // that another save's RemoveLeftovers leaves it alone.
  void Hold() {
    const int hold = HoldFile(path_);
    if (hold >= 0) holds_.push_back(hold);
  }
  // The open hold on the new file itself (the first), -1 where there is
  // none: the only other open of it once it is filled.
  int OwnHold() const { return holds_.empty() ? -1 : holds_.front(); }
  // The hold on the file `st` describes, now at the hidden name: one held
  // already, or a new one; -1 where it cannot be held.
  int HoldOf(const StatBuf& st) {
    const auto holdsIt = [&st](int hold) {
      StatBuf held{};
      return StatFd(hold, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino;
    };
    for (const int hold : holds_)
      if (holdsIt(hold)) return hold;
    Hold();
    return !holds_.empty() && holdsIt(holds_.back()) ? holds_.back() : -1;
  }
  int handle_ = -1;
  bool kept_ = false;
  const fs::path path_;

private:
  std::vector<int> holds_;
};

// Removes what saves of `target` killed before they ended left; a hidden
// file a running save holds stays. Another program's save that a trade of
// names had parked there is never removed: it is kept as "NAME-kept.EXT"
// (KeepApart), and the names it was kept under are returned.
std::vector<std::string> RemoveLeftovers(const fs::path& target);

// A new hidden file beside `target` (the real file `path` names). With
// `traded`, the old file it is to trade names with: its hidden name then
// tells both files, so that a leftover of the trade is known for what it is.
std::unique_ptr<TempFile> CreateTemp(const fs::path& target, const std::string& path, const StatBuf* traded = nullptr);

// Writes `bytes` into the new file, flushes and closes it. Returns what it
// looked like once flushed.
StatBuf FillTemp(TempFile& temp, const Bytes& bytes, const std::string& path);

// Flushes the folder of `target`; a failure is a FileError that says what
// was `done` before it.
void FlushFolderOf(const fs::path& target, const std::string& path, const std::string& done);

// Renames `from` to a name of its own beside `target`: "NAME-kept.EXT", or
// "NAME-kept2.EXT" and so on where that is taken; none where it cannot.
std::optional<fs::path> KeepApart(const fs::path& from, const fs::path& target);

// Gives the filled file `temp` a name of its own beside `target`:
// "NAME-kept.EXT", or "NAME-kept2.EXT" and so on where that is taken.
// Returns the name it kept.
std::string NameApart(TempFile& temp, const fs::path& target, const std::string& path);

} // namespace orlen2::os
