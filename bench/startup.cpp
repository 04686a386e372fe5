// Measure 2: time per run on a 1 KiB module, start-up and table load
// included, against xxd on the same file; medians of many interleaved runs.
#include <algorithm>
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

void startup(Bench& b) {
  const Generated& small = b.small();
  std::printf("2. Time per run on a 1 KiB module (start-up and table load included)\n");
  std::printf("   module: %zu bytes, %zu procedures, %llu code lines\n", small.file_bytes, small.procedures,
              static_cast<unsigned long long>(small.code_lines));
  const int reps = 400;
  std::vector<double> k_times, x_times;
  for (int i = 0; i < 20; ++i) {  // warm-up
    run(b.k("small.opo"), b.dir);
    run(b.x("small.opo"), b.dir);
  }
  for (int i = 0; i < reps; ++i) {
    k_times.push_back(run(b.k("small.opo"), b.dir).seconds);
    x_times.push_back(run(b.x("small.opo"), b.dir).seconds);
  }
  double k_median = median(k_times), x_median = median(x_times);
  double ratio = k_median / x_median;
  std::printf("   kestren: median %.0f us, fastest %.0f us (%d runs)\n", k_median * 1e6,
              *std::min_element(k_times.begin(), k_times.end()) * 1e6, reps);
  std::printf("   xxd    : median %.0f us, fastest %.0f us (%d runs)\n", x_median * 1e6,
              *std::min_element(x_times.begin(), x_times.end()) * 1e6, reps);
  std::printf("   ratio of medians, kestren / xxd: %.2f   (target <= 1.5: %s)\n\n", ratio, verdict(ratio <= 1.5));
}

}  // namespace bench
