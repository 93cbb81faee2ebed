// History harness: `history_bench FIXTURE ROUNDS` copies the fixture to a
// scratch folder and prints, as median microseconds over ROUNDS each, a
// save that keeps no version, one that keeps a version (the two
// alternating, so a drift of the machine hits both), their ratio, and a
// look at the state's history once it holds 100 versions.
#include "state/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Quiet : orlen2::BusyIndicator {
  void SetBusy(bool) override {}
};

// A benchmark of a failing save measures nothing: stop with the reason.
void MustBeDone(const orlen2::Result& result) {
  if (result) return;
  std::fprintf(stderr, "%s\n", result.failure().Message().c_str());
  std::exit(1);
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <typename Step> double Micros(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: history_bench FIXTURE ROUNDS\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() / ("history-bench-" + std::to_string(std::rand()));
  fs::create_directories(work);
  const fs::path state = work / fs::path(argv[1]).filename();
  fs::copy_file(argv[1], state, fs::copy_options::overwrite_existing);
  Quiet quiet;
  orlen2::Process plain(quiet);
  orlen2::Process keeping(quiet);
  orlen2::HistoryStore store(work / "history");
  keeping.KeepHistory(&store, "orlen2-state");

  // Each save changes lives, as a player's does.
  orlen2::TextFieldSet fields;
  const orlen2::FieldSelection lives =
      orlen2::FieldSelection().set(static_cast<std::size_t>(orlen2::NumericField::Lives));
  std::vector<double> without, with;
  for (int i = 0; i < rounds; ++i) {
    fields.SetFieldText(orlen2::NumericField::Lives, std::to_string(i % 10));
    without.push_back(Micros([&] { MustBeDone(plain.SaveState(fields, state.string(), lives)); }));
    fields.SetFieldText(orlen2::NumericField::Lives, std::to_string((i + 5) % 10));
    with.push_back(Micros([&] { MustBeDone(keeping.SaveState(fields, state.string(), lives)); }));
  }

  // A state with 100 versions, its history looked at.
  fs::remove_all(work / "history", ec);
  for (int i = 0; i < 100; ++i) {
    fields.SetFieldText(orlen2::NumericField::Lives, std::to_string(i % 10));
    MustBeDone(keeping.SaveState(fields, state.string(), lives));
  }
  std::vector<double> looks;
  std::vector<orlen2::Version> versions;
  for (int i = 0; i < std::min(rounds, 50); ++i)
    looks.push_back(Micros([&] { MustBeDone(keeping.History(state.string(), &versions)); }));
  if (versions.size() != 100) {
    std::fprintf(stderr, "the history holds %zu versions, not 100\n", versions.size());
    return 1;
  }
  fs::remove_all(work, ec);
  const double a = Median(without), b = Median(with);
  std::printf("%s: save %.0f us, with a version kept %.0f us (%.2fx); history of 100 versions %.0f us\n",
              fs::path(argv[1]).filename().string().c_str(), a, b, b / a, Median(looks));
  return 0;
}
