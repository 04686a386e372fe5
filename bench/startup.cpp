// Measure 2: time per run on small modules (1 KiB, 6.8 KB, the size of a
// typical real module, and the largest of the field modules when they are
// present), start-up and table load included, against xxd on the
// same file and against the floor: a statically linked program that does
// nothing. The three run in turn, many times over; medians of the times and
// of each round's ratios.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

namespace {

void startup_on(Bench& b, const char* file, const Generated& module) {
  if (module.procedures != 0) {
    std::printf("   module %s: %zu bytes, %zu procedures, %llu code lines\n", file, module.file_bytes,
                module.procedures, static_cast<unsigned long long>(module.code_lines));
  } else {
    std::printf("   module %s: %zu bytes\n", file, module.file_bytes);
  }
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
  // Each round runs the three in turn; the ratios are medians of the
  // rounds' own ratios, which a load that drifts over the rounds moves
  // less than it moves the times.
  std::vector<double> k_by_x, k_by_e;
  for (int i = 0; i < reps; ++i) {
    k_by_x.push_back(k_times[i] / x_times[i]);
    k_by_e.push_back(k_times[i] / e_times[i]);
  }
  double k = median(k_times), x = median(x_times), e = median(e_times);
  double to_xxd = median(k_by_x), to_empty = median(k_by_e);
  auto fastest = [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end()) * 1e6;
  };
  std::printf("   kestren: median %.0f us, fastest %.0f us (%d runs)\n", k * 1e6, fastest(k_times), reps);
  std::printf("   xxd    : median %.0f us, fastest %.0f us\n", x * 1e6, fastest(x_times));
  std::printf("   empty  : median %.0f us, fastest %.0f us\n", e * 1e6, fastest(e_times));
  std::printf("   kestren / xxd  : %.2f   (target <= 1: %s)\n", to_xxd, verdict(to_xxd <= 1));
  std::printf("   kestren / empty: %.2f   (target <= 1.6: %s)\n", to_empty, verdict(to_empty <= 1.6));
}

// The largest of the ER5 field modules, when they are present.
fs::path largest_field_module(const Bench& b) {
  fs::path largest;
  uintmax_t size = 0;
  for (const fs::path& module : b.corpus) {
    if (fs::file_size(module) > size) {
      size = fs::file_size(module);
      largest = module;
    }
  }
  return largest;
}

}  // namespace

void startup(Bench& b) {
  std::printf("2. Time per run on small modules (start-up and table load included)\n");
  std::printf("   empty: %s\n", b.empty.c_str());
  startup_on(b, "small.opo", b.small());
  startup_on(b, "typical.opo", b.typical());
  fs::path field = largest_field_module(b);
  if (field.empty()) {
    std::printf("   (no field modules at %s: the real-module run is left out)\n", KESTREN_FIELD_MODULES);
  } else {
    fs::copy_file(field, b.dir / "field.opo", fs::copy_options::overwrite_existing);
    Generated real;
    real.file_bytes = static_cast<size_t>(fs::file_size(field));
    std::printf("   (the largest field module, %s)\n", field.filename().string().c_str());
    startup_on(b, "field.opo", real);
  }
  std::printf("\n");
}

}  // namespace bench
