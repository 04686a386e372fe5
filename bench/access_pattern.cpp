// Measure 5: time per listing byte on modules that are mostly procedure
// table, whose entries cycle over K tiny procedures lying far apart, so that
// every entry makes the walk seek away from the table and back.
//
// The procedures have two bytes of code each: nearly all the work is the
// entry, the header listing and the two seeks. With K = 2 the table and both
// headers stay in any cache; 8 and 64 procedures 64 KiB apart need as many
// separate blocks as there are procedures; 512 procedures 4 KiB apart
// (2 MiB), visited 17 apart (68 KiB), touch more blocks in a round than a
// 1 MiB cache of blocks of 4 to 64 KiB holds, so that with least-recently-used
// replacement every entry misses.
#include <cstdio>
#include <string>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

void access_pattern(Bench& b) {
  struct Case {
    unsigned procedures;
    uint64_t spacing;
    Generated module;
    std::string file;
    Run best;
    int runs = 0;
  };
  std::vector<Case> cases = {{2, 64 << 10, {}, {}, {}},
                             {8, 64 << 10, {}, {}, {}},
                             {64, 64 << 10, {}, {}, {}},
                             {512, 4 << 10, {}, {}, {}}};
  const uint64_t entries = 1 << 20;
  for (Case& c : cases) {
    c.file = "access-" + std::to_string(c.procedures) + ".opo";
    c.module = access_module(b.table, c.procedures, c.spacing, entries, b.dir / c.file);
  }
  std::printf("5. Time per listing byte against the pattern of procedure-table entries\n");
  std::printf(
      "   module: %llu entries of 8 bytes (%s of table) cycling over K procedures"
      " of 2 code bytes,\n   entry e naming procedure 17 e modulo K\n",
      static_cast<unsigned long long>(entries), mib(static_cast<double>(entries * 8)).c_str());
  // Interleaved, fastest of 3; a case whose run takes over 5 s is run once.
  const int reps = 3;
  const double slow = 5;
  for (int r = 0; r < reps; ++r) {
    for (Case& c : cases) {
      if (c.runs > 0 && c.best.seconds > slow) continue;
      Run one = run(b.k(c.file), b.dir);
      if (c.runs == 0 || one.seconds < c.best.seconds) c.best = one;
      ++c.runs;
    }
  }
  auto per_byte = [](const Case& c) { return c.best.seconds / static_cast<double>(c.best.bytes); };
  for (const Case& c : cases) {
    std::printf(
        "   K = %3u, %2llu KiB apart (file %s): %.2f ns per listing byte (%.3f s for %llu bytes, fastest of "
        "%d)\n",
        c.procedures, static_cast<unsigned long long>(c.spacing >> 10),
        mib(static_cast<double>(c.module.file_bytes)).c_str(), per_byte(c) * 1e9, c.best.seconds,
        static_cast<unsigned long long>(c.best.bytes), c.runs);
  }
  bool met = true;
  std::printf("   ratio to K = 2:");
  for (size_t i = 1; i < cases.size(); ++i) {
    double ratio = per_byte(cases[i]) / per_byte(cases[0]);
    met = met && ratio <= 2;
    std::printf("%s K = %u: %.2f", i == 1 ? "" : ",", cases[i].procedures, ratio);
  }
  std::printf("   (target <= 2 for every K: %s)\n", verdict(met));
}

}  // namespace bench
