// Measure 3, second half: time per code line with 20000 reference entries per
// procedure against 10, on code that is mostly stack references (the time per
// code line as in table_size.cpp).
#include <cstdint>
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

void frame_size(Bench& b) {
  const fs::path& dir = b.dir;
  Generated many = reference_module(b.table, 20000, 64, dir / "refs-20000.opo", dir / "refs-20000-bare.opo");
  Generated few = reference_module(b.table, 10, 64, dir / "refs-10.opo", dir / "refs-10-bare.opo");
  std::vector<Run> runs = fastest({{b.k("refs-20000.opo"), dir},
                                   {b.k("refs-20000-bare.opo"), dir},
                                   {b.k("refs-10.opo"), dir},
                                   {b.k("refs-10-bare.opo"), dir}},
                                  5);
  double many_line = (runs[0].seconds - runs[1].seconds) / static_cast<double>(many.code_lines);
  double few_line = (runs[2].seconds - runs[3].seconds) / static_cast<double>(few.code_lines);
  double ratio = many_line / few_line;
  std::printf(
      "   module: %zu procedures of 65000 code bytes, %llu code lines, about 70%% of them stack references\n",
      many.procedures, static_cast<unsigned long long>(many.code_lines));
  std::printf("   20000 reference entries: %.2f ns per code line (module %.3f s, bare %.3f s)\n",
              many_line * 1e9, runs[0].seconds, runs[1].seconds);
  std::printf("   10 reference entries   : %.2f ns per code line (module %.3f s, bare %.3f s)\n",
              few_line * 1e9, runs[2].seconds, runs[3].seconds);
  std::printf("   ratio 20000 / 10 entries: %.2f   (target <= 1.2: %s)\n", ratio, verdict(ratio <= 1.2));
  // The code listings must be the same; the module listings minus the bare
  // ones may differ by a few bytes of header positions printed without width.
  int64_t code_difference = static_cast<int64_t>(runs[0].bytes - runs[1].bytes) -
                            static_cast<int64_t>(runs[2].bytes - runs[3].bytes);
  if (code_difference < -64 || code_difference > 64) {
    std::printf("   WARNING: the code listings differ in size by %lld bytes\n",
                static_cast<long long>(code_difference));
  }
  std::printf("\n");
}

}  // namespace bench
