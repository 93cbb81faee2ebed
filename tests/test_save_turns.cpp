// Two saves of one state at once, or a save and a read, each ending as it
// would had they come one after the other: one save is held at its commit,
// the moment it replaces the file, and the other save (or the read) runs
// then, on a thread of its own, until it finishes or waits for the held
// one. On Windows the held commit is made in the steps ReplaceFileW is
// documented to combine (the old file under a temporary name, the new one
// given the name, the old one deleted), so the other meets the name while no
// file has it; elsewhere a rename is one step, and the other meets the old
// file. On Windows, too, a save whose commit meets another program that
// looks into the old file for a moment without sharing its deletion (a
// virus scanner, the search indexer). Plain C++ (no Qt), so that the Windows build of the command-line
// tool runs it under Wine as well.
//
//   test_save_turns [FIXTURES]
#include "failing_disk.h"
#include "platform/binary_file.h"
#include "platform/busy_indicator.h"
#include "platform/failure.h"
#include "platform/windows_system.h"
#include "state/process.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orlen2;

class NoBusy : public BusyIndicator {
public:
  void SetBusy(bool) override {}
};

// A disk whose first commit is held while `whileHeld` runs.
class HeldCommit : public testing::FailingDisk {
public:
  std::function<void()> whileHeld;
  std::atomic<bool> waitedMeanwhile{false}; // a wait for a turn or a lock was seen during the hold

  bool RenameOver(const fs::path& from, const fs::path& to) override {
    if (held_.exchange(true)) return FailingDisk::RenameOver(from, to);
#ifdef _WIN32
    const fs::path aside = to.parent_path() / "held-commit.tmp";
    std::error_code ec;
    fs::rename(to, aside, ec);
    if (ec) return false;
    Hold();
    fs::rename(from, to, ec);
    fs::remove(aside);
    return !ec;
#else
    Hold();
    return FailingDisk::RenameOver(from, to);
#endif
  }
  // Where the system trades names in one step (Linux), that is the commit.
  orlen2::os::Exchange ExchangeNames(const fs::path& a, const fs::path& b) override {
#ifndef _WIN32
    if (!held_.exchange(true)) Hold();
#endif
    return FailingDisk::ExchangeNames(a, b);
  }
  bool Held() const { return held_; }
  // A save waiting for its turn, or for the file's lock, looks at the clock.
  std::chrono::steady_clock::time_point Now() override {
    if (holding_) waitedMeanwhile = true;
    return FailingDisk::Now();
  }

private:
  void Hold() {
    holding_ = true;
    whileHeld();
    holding_ = false;
  }
  std::atomic<bool> held_{false};
  std::atomic<bool> holding_{false};
};

#ifdef _WIN32
// A disk at whose first commit another program has the old file open for
// 200 ms, sharing reading and writing but not its deletion: the replace
// meets a sharing violation until the look ends.
class LookedIntoAtCommit : public testing::FailingDisk {
public:
  bool RenameOver(const fs::path& from, const fs::path& to) override {
    if (looked_.exchange(true)) return FailingDisk::RenameOver(from, to);
    const HANDLE look =
        CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (look == INVALID_HANDLE_VALUE) return false;
    std::thread ends([look] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      CloseHandle(look);
    });
    const bool done = FailingDisk::RenameOver(from, to);
    const int error = errno;
    ends.join();
    errno = error;
    return done;
  }

private:
  std::atomic<bool> looked_{false};
};
#endif

TextFieldSet Values(NumericField field, int value) {
  TextFieldSet fields;
  fields.SetFieldText(field, std::to_string(value));
  return fields;
}
FieldSelection Only(NumericField field) { return FieldSelection().set(static_cast<std::size_t>(field)); }
int ValueOf(const StateSnapshot& state, NumericField field) { return state.At(EntryOf(field).address); }

// What meets the held save's commit.
enum class Other { Save, Read, Look, OpenForWriting };
struct Case {
  const char* state; // under FIXTURES, a state a save replaces whole
  Other other;       // another save (Life 77), a read, another program's look, or its open to write (and no write)
};
constexpr Case kCases[] = {
    {"retroarch/orlen2-test-rzip.state", Other::Save},
    {"fceux/orlen2-test-compressed.fc0", Other::Save},
    {"retroarch/orlen2-test-rzip.state", Other::Read},
#ifdef _WIN32
    {"fceux/orlen2-test-compressed.fc0", Other::Look},
#else
    // On Linux the commit's lease sees the open, gives the file back to it,
    // and commits once it is closed again.
    {"fceux/orlen2-test-compressed.fc0", Other::OpenForWriting},
#endif
};

// Runs one case; the empty text when it passes, else what went wrong.
std::string Run(const fs::path& fixtures, const Case& row, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path path = folder / fs::path(row.state).filename();
  fs::copy_file(fixtures / row.state, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  const std::string name = path.u8string();

  NoBusy busy;
#ifdef _WIN32
  if (row.other == Other::Look) {
    LookedIntoAtCommit disk;
    const Result result = Process(busy).SaveState(Values(NumericField::Lives, 1), name, Only(NumericField::Lives));
    if (!result) return "the save failed: " + result.failure().Message();
    StateSnapshot after;
    const Result look = Process(busy).ReadSnapshot(name, &after);
    if (!look) return "the file cannot be read afterwards: " + look.failure().Message();
    if (ValueOf(after, NumericField::Lives) != 1) return "the change was lost";
    return {};
  }
#endif
  Process held(busy);
  Process other(busy);
  Result otherResult;
  std::optional<StateSnapshot> read;
  HeldCommit disk;
  std::atomic<bool> otherDone{false};
  std::thread thread;
  disk.whileHeld = [&] {
    thread = std::thread([&] {
      if (row.other == Other::Save) {
        otherResult = other.SaveState(Values(NumericField::Life, 77), name, Only(NumericField::Life));
      } else if (row.other == Other::OpenForWriting) {
        try {
          OpenBinaryFile(name, FileAccess::ReadWrite).CloseFile();
        } catch (const FileError& error) {
          otherResult = Failure{"Could not open", name, error.Reason(), false, error.FileFate()};
        }
      } else {
        StateSnapshot snapshot;
        otherResult = other.ReadSnapshot(name, &snapshot);
        if (otherResult) read = snapshot;
      }
      otherDone = true;
    });
    // Until the other has finished or waits for this save.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!otherDone && !disk.waitedMeanwhile && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const Result heldResult = held.SaveState(Values(NumericField::Lives, 1), name, Only(NumericField::Lives));
  if (thread.joinable()) thread.join();

  if (!disk.Held()) return "the save made no commit to hold";
  if (!heldResult) return "the held save failed: " + heldResult.failure().Message();
  if (!otherResult)
    return std::string("the other ") + (row.other == Other::Save ? "save" : "read") +
           " failed: " + otherResult.failure().Message();
  StateSnapshot after;
  const Result look = Process(busy).ReadSnapshot(name, &after);
  if (!look) return "the file cannot be read afterwards: " + look.failure().Message();
  const int lives = ValueOf(after, NumericField::Lives);
  const int life = ValueOf(after, NumericField::Life);
  if (lives != 1 || (row.other == Other::Save && life != 77))
    return "a change was lost: Lives " + std::to_string(lives) + ", Life " + std::to_string(life);
  if (read && ValueOf(*read, NumericField::Lives) != 1 && ValueOf(*read, NumericField::Lives) != 90)
    return "the read found neither the old state nor the new one";
  return {};
}

} // namespace

int main(int argc, char** argv) {
  const fs::path fixtures = fs::u8path(argc > 1 ? argv[1] : ORLEN2_FIXTURES);
  const fs::path work = fs::temp_directory_path() / ("orlen2-save-turns-" + std::to_string(std::random_device{}()));
  int passed = 0;
  int failed = 0;
  int n = 0;
  for (const Case& row : kCases) {
    const std::string file = fs::path(row.state).filename().u8string();
    const std::string title =
        row.other == Other::Look ? "a save of " + file + " while another program looks into it at its commit"
        : row.other == Other::OpenForWriting
            ? "a save of " + file + " while another program opens it to write at its commit, and writes nothing"
            : std::string(row.other == Other::Save ? "a save" : "a read") + " of " + file +
                  " while another save of it is held at its commit";
    std::string why;
    try {
      why = Run(fixtures, row, work / std::to_string(++n));
    } catch (const std::exception& error) {
      why = error.what();
    }
    if (why.empty()) {
      std::cout << "ok    " << title << '\n';
      ++passed;
    } else {
      std::cout << "FAIL  " << title << "\n      " << why << '\n';
      ++failed;
    }
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
