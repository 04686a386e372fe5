// Measure 4: peak resident memory on the 32 MiB module and on one four times
// its size, which must be the same and small.
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

// Lists the large module, one with four times its code, and the small one, and reads each child's
// peak memory through peak_kib, with xxd on the large module as a reference. The modules must be
// on disk before the first peak_kib call, since the commands name them by file. The verdict rests
// on the two large figures alone.
void memory(Bench& b) {
  const Generated& large = b.large();
  // Called only so that small.opo exists; the result is not needed.
  b.small();
  Generated huge = large_module(b.table, 4 * large_code, 2, b.dir / "huge.opo", {});
  std::printf("4. Peak resident memory (wait4 ru_maxrss, through a launcher that uses the C library only)\n");
  double large_rss = static_cast<double>(peak_kib(b.k("large.opo"), b.dir)) * 1024;
  double huge_rss = static_cast<double>(peak_kib(b.k("huge.opo"), b.dir)) * 1024;
  double small_rss = static_cast<double>(peak_kib(b.k("small.opo"), b.dir)) * 1024;
  double xxd_rss = static_cast<double>(peak_kib(b.x("large.opo"), b.dir)) * 1024;
  std::printf("   kestren, large module (%s)          : %s\n",
              mib(static_cast<double>(large.file_bytes)).c_str(), mib(large_rss).c_str());
  std::printf("   kestren, module 4 times as large (%s): %s\n",
              mib(static_cast<double>(huge.file_bytes)).c_str(), mib(huge_rss).c_str());
  std::printf("   for reference: kestren on the 1 KiB module %s, xxd on the large module %s\n",
              mib(small_rss).c_str(), mib(xxd_rss).c_str());
  const double limit = 16.0 * 1024 * 1024;
  // Growth is allowed up to 256 KiB: 5.0 MiB then 5.2 MiB passes (about 205 KiB more), 5.3 MiB
  // does not.
  bool met = large_rss < limit && huge_rss < limit && huge_rss <= large_rss + 256 * 1024;
  std::printf("   ratio 4x / 1x: %.2f   (target: independent of input size and under 16 MiB: %s)\n\n",
              huge_rss / large_rss, verdict(met));
}

}  // namespace bench
