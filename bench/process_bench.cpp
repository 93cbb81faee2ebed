// Load-and-save harness: `process_bench FILE ROUNDS` loads the file's fields
// and saves them back ROUNDS times and prints the median microseconds of
// one load plus save. The cost must not grow with the size of the file.
#include "state/process.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Quiet : orlen2::BusyIndicator {
  void SetBusy(bool) override {}
};

// A benchmark of a failing save measures nothing: stop with the reason.
void MustBeDone(const orlen2::Result& result) {
  if (result) return;
  std::fprintf(stderr, "%s\n", result.failure().Message().c_str());
  std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: process_bench FILE ROUNDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = std::atoi(argv[2]);
  Quiet quiet;
  orlen2::Process process(quiet);
  // Saves write everything there is: the fields, both runs and the marker.
  orlen2::TextFieldSet fields;
  fields.spells = fields.items = "ON ";
  fields.thrust = 1;
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    MustBeDone(process.LoadState(fields, path));
    MustBeDone(process.SaveState(fields, path));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  std::printf("%.1f\n", micros[micros.size() / 2]);
  return 0;
}
