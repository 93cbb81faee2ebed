// The history's procedures: a version kept before each save, the versions
// offered, and an undo, which is a save of an earlier version.
#include "formats/format.h"
#include "platform/write_lease.h"
#include "state/procedure_steps.h"
#include "state/process.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <utility>

namespace orlen2 {

using steps::Caught;
using steps::Refused;

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// All of an open file's bytes.
Bytes WholeOf(BinaryFile& file) {
  if (file.Size() > kLargestState) throw Refused("The file is too large to be a save state", Fate::NotChanged);
  return file.ReadAt(0, static_cast<std::size_t>(file.Size()));
}

bool SameIdentity(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& identity, std::uint64_t device,
                  std::uint64_t index) {
  return identity && identity->first == device && identity->second == index;
}

} // namespace

// The history a save keeps its versions in.
class HistoryKeeper : public VersionKeeper {
public:
  HistoryKeeper(HistoryStore& store, std::string by) : store_(store), by_(std::move(by)) {}

  std::string Keep(const std::string& fileName, const Bytes& before, std::uint64_t after, const Bytes& window,
                   std::string* notKept) override {
    // A save that leaves the bytes as they were has nothing to take back.
    if (DigestOf(before) == after) return {};
    HistoryEntry entry;
    entry.file = HistoryStore::FullName(fileName);
    entry.savedNs = NowNs();
    entry.by = by_;
    if (const auto identity = HistoryStore::IdentityOf(fileName)) std::tie(entry.device, entry.index) = *identity;
    entry.after = after;
    entry.window = window;
    try {
      return store_.Keep(std::move(entry), before);
    } catch (const FileError& error) {
      *notKept = error.Reason();
      return {};
    }
  }

  void Settle(const std::string& fileName) override {
    if (const auto identity = HistoryStore::IdentityOf(fileName))
      store_.Settle(HistoryStore::FullName(fileName), identity->first, identity->second);
  }

  void ForgetIfUnchanged(const std::string& fileName, const std::string& id, const Bytes& before) override {
    // A save that failed part-way may have left part of its bytes: the
    // version is then the only whole copy of the state, and stays.
    try {
      BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadOnly);
      if (WholeOf(file) == before) store_.Forget(HistoryStore::FullName(fileName), id);
    } catch (const std::exception&) {
    }
  }

private:
  HistoryStore& store_;
  std::string by_;
};

void Process::KeepHistory(HistoryStore* store, std::string by, bool keep) {
  history_ = store;
  keeper_ = store ? std::make_unique<HistoryKeeper>(*store, by) : nullptr;
  historyBy_ = std::move(by);
  keep_ = keep;
}

std::vector<Version> Process::VersionsOf(const std::string& fileName, const Bytes& current) const {
  std::vector<Version> versions;
  if (!history_) return versions;
  const std::string full = HistoryStore::FullName(fileName);
  const std::vector<HistoryEntry> entries = history_->Entries(full);
  // The past of this file, not of another that had its name before: the
  // file our last save left (its identity, or its digest when the save
  // was stopped before it was recorded), or the one it was read from.
  const auto newest = std::find_if(entries.begin(), entries.end(), [](const HistoryEntry& e) { return !e.damaged; });
  const auto identity = HistoryStore::IdentityOf(fileName);
  const auto settled = history_->Settled(full);
  const bool same = (settled && SameIdentity(identity, settled->first, settled->second)) ||
                    (newest != entries.end() &&
                     (SameIdentity(identity, newest->device, newest->index) || DigestOf(current) == newest->after));
  if (!same) return versions;
  int number = 0;
  for (const HistoryEntry& entry : entries) versions.push_back({++number, entry, StateValues::Of(entry.window)});
  return versions;
}

Result Process::History(const std::string& fileName, std::vector<Version>* versions, StateValues* now) {
  BusyScope busy(busy_);
  versions->clear();
  try {
    BinaryFile file = OpenBinaryFile(fileName, FileAccess::ReadOnly);
    const Bytes current = WholeOf(file);
    file.CloseFile();
    if (now) *now = StateValues::Of(RamWindowOf(current, fileName).value_or(Bytes()));
    *versions = VersionsOf(fileName, current);
  } catch (...) {
    return Caught(kCouldNotOpen, fileName, Fate::NotChanged);
  }
  return {};
}

Result Process::UndoSave(const std::string& fileName, std::optional<int> number, bool overChange, bool* changed,
                         Version* brought) {
  if (changed) *changed = false;
  BusyScope busy(busy_);
  try {
    if (!history_) throw Refused("No history is kept, so no save can be taken back", Fate::NotChanged);
    // Held from the read to the commit, as a save's.
    BinaryFile file = OpenForSave(fileName);
    RefuseAfterInterruptedSave(fileName);
    if (file.Unguarded() && unguardedAllowed_.count(fileName) == 0) throw UnguardedFile(fileName);
    const Bytes current = WholeOf(file);
    const std::vector<Version> versions = VersionsOf(fileName, current);
    std::size_t at = 0;
    if (number) {
      if (*number < 1 || static_cast<std::size_t>(*number) > versions.size())
        throw Refused("There is no version " + std::to_string(*number) + " of this state" +
                          (versions.empty() ? "" : " (1 to " + std::to_string(versions.size()) + ")"),
                      Fate::NotChanged);
      at = static_cast<std::size_t>(*number - 1);
    } else {
      const std::optional<std::size_t> target = UndoTarget(versions);
      if (!target) throw Refused("There is no earlier save of this state to take back", Fate::NotChanged);
      at = *target;
    }
    const Version& target = versions[at];
    const std::string shown = "Version " + std::to_string(target.number);
    if (target.entry.damaged) throw Refused(shown + " is damaged, so it cannot be brought back", Fate::NotChanged);
    // An emulator's save after ours is never taken back without a word.
    const auto last = std::find_if(versions.begin(), versions.end(), [](const Version& v) { return !v.entry.damaged; });
    if (last != versions.end() && DigestOf(current) != last->entry.after && !overChange) {
      if (changed) *changed = true;
      throw Refused("The file has changed since it was last saved here (an emulator may have saved to it)",
                    Fate::NotChanged);
    }
    const std::string full = HistoryStore::FullName(fileName);
    const Bytes bytes = history_->Read(full, target.entry.id);
    if (!RamWindowOf(bytes, fileName))
      throw Refused(shown + " does not read as a save state any more, so it cannot be brought back", Fate::NotChanged);

    // The state it replaces is kept first, so that this undo can be undone.
    HistoryEntry replaced;
    replaced.file = full;
    replaced.savedNs = NowNs();
    // An undo's version says which it went back to, so the next undo goes
    // on from there; bringing back a chosen version is a save like any other.
    replaced.by = number ? historyBy_ : "undo";
    replaced.undoes = number ? std::string() : target.entry.id;
    if (const auto identity = HistoryStore::IdentityOf(fileName)) std::tie(replaced.device, replaced.index) = *identity;
    replaced.after = DigestOf(bytes);
    replaced.window = RamWindowOf(current, fileName).value_or(Bytes());
    std::string kept;
    try {
      kept = history_->Keep(std::move(replaced), current);
    } catch (const FileError& error) {
      throw Refused("The state as it is could not be kept in the history (" + error.Reason() +
                        "), so it was not replaced",
                    Fate::NotChanged);
    }
    try {
      file.ReplaceWhole(bytes, &current);
    } catch (...) {
      keeper_->ForgetIfUnchanged(fileName, kept, current);
      throw;
    }
    keeper_->Settle(fileName);
    if (brought) *brought = target;
  } catch (...) {
    return Caught(kCouldNotSave, fileName, Fate::NotChanged);
  }
  return {};
}

Result Process::ClearHistory(const std::string& fileName) {
  try {
    if (history_) history_->Clear(HistoryStore::FullName(fileName));
  } catch (...) {
    return Caught("Could not clear the history of", fileName);
  }
  return {};
}

} // namespace orlen2
