// Where the earlier versions of each save state are kept: in this user's
// own data, never beside the state (emulators list those folders). Each
// state's versions lie in a folder of their own, named after the state's
// full name; each version is one file, a few lines of text that say what
// it is and then the state's bytes exactly as they were read. A version is
// written whole under a name of its own and renamed into place, so a kill
// leaves it there whole or not at all.
#pragma once

#include "platform/binary_file.h"
#include "platform/history_entry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlen2 {

// How much the history keeps: the oldest versions go first.
struct HistoryLimits {
  std::size_t perState = 100;         // versions of one state
  std::uint64_t total = 256ull << 20; // bytes of all states' versions together
};

class HistoryStore {
public:
  explicit HistoryStore(std::filesystem::path folder, HistoryLimits limits = {});

  // This user's history folder: $XDG_STATE_HOME/orlen2-editor/history (else
  // ~/.local/state/...), on Windows %LOCALAPPDATA%\Orlen 2 Editor\History.
  // Nothing where neither is known.
  static std::optional<std::filesystem::path> UsersFolder();

  const std::filesystem::path& Folder() const { return folder_; }

  // The full name a state's versions are kept under: the file `path`
  // stands for (through a symbolic link), from the root.
  static std::string FullName(const std::string& path);
  // The file `path` names, as the system tells files apart: its device and
  // index. Nothing when it cannot be looked at.
  static std::optional<std::pair<std::uint64_t, std::uint64_t>> IdentityOf(const std::string& path);

  // Keeps `bytes` as a version of `entry.file` (its id is chosen here and
  // returned), then drops the oldest versions past the limits. Throws
  // FileError, writing nothing, when it cannot be kept.
  std::string Keep(HistoryEntry entry, const Bytes& bytes);
  // Removes one version (a save that failed after keeping it).
  void Forget(const std::string& file, const std::string& id);
  // Records the file `file` names after a save: its device and index.
  // Only where versions of it are kept; quietly nothing where it cannot.
  void Settle(const std::string& file, std::uint64_t device, std::uint64_t index);
  // The file's last recorded device and index, if any.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Settled(const std::string& file) const;

  // The versions of `file`, newest first; damaged ones marked so.
  std::vector<HistoryEntry> Entries(const std::string& file) const;
  // A version's bytes; throws FileError when it is damaged or gone.
  Bytes Read(const std::string& file, const std::string& id) const;
  // Forgets every version of `file`.
  void Clear(const std::string& file);

private:
  std::filesystem::path StateFolder(const std::string& file) const;
  void Prune(const std::filesystem::path& stateFolder);

  std::filesystem::path folder_;
  HistoryLimits limits_;
};

} // namespace orlen2
