// Measure 3, first half: time per code line with a 65535-entry opcode table,
// the real entries last, against the shipped table.
//
// Time per code line = (time on a module - time on the same module with every
// code length 0) / code lines, so start-up, table load and the header listing
// cancel out.
#include <cstdio>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

void table_size(Bench& b) {
  const Generated& large = b.large();
  std::printf("3. Lookup cost against table sizes\n");
  std::printf(
      "   time per code line = (time on module - time on the same module with every code length 0)"
      " / code lines,\n   fastest of 5 runs each, so start-up, table load and header listing cancel out\n");
  std::vector<Run> runs = fastest({{b.k("large.opo"), b.dir},
                                   {b.k("large-bare.opo"), b.dir},
                                   {b.k("large.opo"), b.padded},
                                   {b.k("large-bare.opo"), b.padded}},
                                  5);
  double lines = static_cast<double>(large.code_lines);
  double normal_line = (runs[0].seconds - runs[1].seconds) / lines;
  double padded_line = (runs[2].seconds - runs[3].seconds) / lines;
  double ratio = padded_line / normal_line;
  std::printf("   opcode table, %u entries  : %.2f ns per code line (module %.3f s, bare %.3f s)\n",
              b.table.entries, normal_line * 1e9, runs[0].seconds, runs[1].seconds);
  std::printf(
      "   opcode table, 65535 entries: %.2f ns per code line (module %.3f s, bare %.3f s);"
      " the real entries last\n",
      padded_line * 1e9, runs[2].seconds, runs[3].seconds);
  std::printf("   ratio 65535 / %u entries: %.2f   (target <= 1.2: %s)\n", b.table.entries, ratio,
              verdict(ratio <= 1.2));
  if (runs[0].bytes != runs[2].bytes)
    std::printf("   WARNING: the two tables gave listings of different sizes\n");
}

}  // namespace bench
