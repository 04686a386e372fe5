// Measure 2: time per run on small modules (1 KiB, and 6.8 KB, the size of a
// typical real module), start-up and table load included, against xxd on the
// same file and against the floor: a statically linked program that does
// nothing. The three run in turn, many times over; medians.
#include <algorithm>
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

namespace {

void startup_on(Bench& b, const char* file, const Generated& module) {
  std::printf("   module %s: %zu bytes, %zu procedures, %llu code lines\n", file, module.file_bytes,
              module.procedures, static_cast<unsigned long long>(module.code_lines));
  const int reps = 400;
  std::vector<double> k_times, x_times, e_times;
  const std::vector<std::string> empty{b.empty};
  for (int i = 0; i < 20; ++i) {  // warm-up
    run(b.k(file), b.dir);
    run(b.x(file), b.dir);
    run(empty, b.dir);
  }
  for (int i = 0; i < reps; ++i) {
    k_times.push_back(run(b.k(file), b.dir).seconds);
    x_times.push_back(run(b.x(file), b.dir).seconds);
    e_times.push_back(run(empty, b.dir).seconds);
  }
  double k = median(k_times), x = median(x_times), e = median(e_times);
  auto fastest = [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()) * 1e6; };
  std::printf("   kestren: median %.0f us, fastest %.0f us (%d runs)\n", k * 1e6, fastest(k_times), reps);
  std::printf("   xxd    : median %.0f us, fastest %.0f us\n", x * 1e6, fastest(x_times));
  std::printf("   empty  : median %.0f us, fastest %.0f us\n", e * 1e6, fastest(e_times));
  std::printf("   kestren / xxd  : %.2f   (target <= 1: %s)\n", k / x, verdict(k <= x));
  std::printf("   kestren / empty: %.2f   (target <= 1.6: %s)\n", k / e, verdict(k / e <= 1.6));
}

}  // namespace

void startup(Bench& b) {
  std::printf("2. Time per run on small modules (start-up and table load included)\n");
  std::printf("   empty: %s\n", b.empty.c_str());
  startup_on(b, "small.opo", b.small());
  startup_on(b, "typical.opo", b.typical());
  std::printf("\n");
}

}  // namespace bench
