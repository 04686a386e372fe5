// Measure 1: listing bytes written per second on a 32 MiB module, against xxd
// dumping the same file into the same pipe.
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

// Divides the bytes a program wrote by the seconds of its fastest run, once for kestren listing
// the large module and once for xxd dumping it. The ratio compares output rates, not run times:
// 300 MB in 0.5 s against 100 MB in 0.5 s gives 3.00, though both took equally long.
void throughput(Bench& b) {
  const Generated& large = b.large();
  std::printf("1. Listing throughput on a large module\n");
  std::printf("   module: %zu bytes, %llu bytes of code in %zu procedures, %llu code lines\n",
              large.file_bytes, static_cast<unsigned long long>(large.code_bytes), large.procedures,
              static_cast<unsigned long long>(large.code_lines));
  std::printf("   instructions by operand kind:");
  for (unsigned kind = 0; kind < kind_count; ++kind) {
    std::printf(" %u:%llu", kind, static_cast<unsigned long long>(large.kinds[kind]));
  }
  std::printf("\n");
  // The results are read by position below, kestren's at 0 and xxd's at 1, so the two commands
  // must keep this order.
  std::vector<Run> big = fastest({{b.k("large.opo"), b.dir}, {b.x("large.opo"), b.dir}}, 5);
  double k_rate = static_cast<double>(big[0].bytes) / big[0].seconds;
  double x_rate = static_cast<double>(big[1].bytes) / big[1].seconds;
  std::printf("   kestren: %llu listing bytes in %.3f s = %.0f MB/s (fastest of 5)\n",
              static_cast<unsigned long long>(big[0].bytes), big[0].seconds, k_rate / 1e6);
  std::printf("   xxd    : %llu dump bytes in %.3f s = %.0f MB/s (fastest of 5)\n",
              static_cast<unsigned long long>(big[1].bytes), big[1].seconds, x_rate / 1e6);
  double ratio = k_rate / x_rate;
  std::printf("   ratio of bytes written per second, kestren / xxd: %.2f   (target >= 2: %s)\n\n", ratio,
              verdict(ratio >= 2));
}

}  // namespace bench
