// Measure 6: kestren-src's time per module (the source rebuilt, then
// translated in process and compared with the module before it is written)
// against kestren's listing of the same module, both written to the counted
// pipe: medians of interleaved runs on every module of the corpus, and the
// fastest runs on a large module translated from a generated program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bench/measures.h"
#include "bench/opl_program.h"
#include "bench/runner.h"

namespace bench {
namespace {

// Holds one module's figures, and in source_time also their sums over the corpus.
struct Pair {
  double listing = 0, source = 0;  // seconds: medians
  double listing_fastest = 0, source_fastest = 0;
};

// Medians and fastest of `reps` interleaved runs of kestren and kestren-src
// on one file. On a busy machine the fastest runs vary less.
Pair medians(const Bench& b, const fs::path& module, int reps) {
  std::vector<std::string> k{b.kestren, module.string()}, s{b.kestren_src, module.string()};
  std::vector<double> k_times, s_times;
  for (int i = 0; i < 5; ++i) {  // warm-up
    run(k, b.dir);
    run(s, b.dir, 3);  // status 3: another translator's module, whole
  }
  for (int i = 0; i < reps; ++i) {
    k_times.push_back(run(k, b.dir).seconds);
    s_times.push_back(run(s, b.dir, 3).seconds);
  }
  return {median(k_times), median(s_times), *std::min_element(k_times.begin(), k_times.end()),
          *std::min_element(s_times.begin(), s_times.end())};
}

}  // namespace

void source_time(Bench& b) {
  std::printf(
      "6. Source rebuilding and its check: kestren-src time per module against kestren's listing of it\n");
  if (!present(b.kestren_src)) return;
  if (b.corpus.empty()) {
    std::printf("   corpus: absent, skipped\n");
  } else {
    std::printf("   %-16s %7s %12s %12s %7s %14s\n", "corpus module", "bytes", "kestren", "kestren-src",
                "ratio", "fastest ratio");
    Pair total;
    double worst = 0;
    for (const fs::path& module : b.corpus) {
      try {
        Pair p = medians(b, module, 60);
        total.listing += p.listing;
        total.source += p.source;
        total.listing_fastest += p.listing_fastest;
        total.source_fastest += p.source_fastest;
        worst = std::max(worst, p.source / p.listing);
        std::printf("   %-16s %7ju %9.0f us %9.0f us %7.2f %14.2f\n", module.filename().string().c_str(),
                    static_cast<uintmax_t>(fs::file_size(module)), p.listing * 1e6, p.source * 1e6,
                    p.source / p.listing, p.source_fastest / p.listing_fastest);
      } catch (const std::exception& e) {
        std::printf("   %-16s not measured: %s\n", module.filename().string().c_str(), e.what());
      }
    }
    if (total.listing > 0) {
      double ratio = total.source / total.listing;
      std::printf(
          "   sum of medians: kestren %.1f ms, kestren-src %.1f ms, ratio %.2f, worst module %.2f"
          "   (target <= 3: %s)\n",
          total.listing * 1e3, total.source * 1e3, ratio, worst, verdict(ratio <= 3 && worst <= 3));
      std::printf("   sum of fastest runs: kestren %.1f ms, kestren-src %.1f ms, ratio %.2f\n",
                  total.listing_fastest * 1e3, total.source_fastest * 1e3,
                  total.source_fastest / total.listing_fastest);
    }
  }

  // A large module: the translator's output for a generated program.
  try {
    if (!fs::exists(b.kestren_tran)) throw std::runtime_error("no " + b.kestren_tran);
    Program program = opl_program(2000, 11);
    write_file(b.dir / "large-source.opl", program.text);
    run({b.kestren_tran, "-o", (b.dir / "large-source.opo").string(), (b.dir / "large-source.opl").string()},
        b.dir);
    std::vector<Run> best = fastest({{{b.kestren, (b.dir / "large-source.opo").string()}, b.dir},
                                     {{b.kestren_src, (b.dir / "large-source.opo").string()}, b.dir}},
                                    5);
    double ratio = best[1].seconds / best[0].seconds;
    std::printf(
        "   large translated module (%ju bytes, %u procedures): kestren %.1f ms, kestren-src %.1f ms "
        "(fastest of 5), ratio %.2f   (target <= 3: %s)\n",
        static_cast<uintmax_t>(fs::file_size(b.dir / "large-source.opo")), program.procedures,
        best[0].seconds * 1e3, best[1].seconds * 1e3, ratio, verdict(ratio <= 3));
  } catch (const std::exception& e) {
    std::printf("   large translated module: not measured: %s\n", e.what());
  }
  std::printf("\n");
}

}  // namespace bench
