// Measure 7: kestren-tran's speed. Source lines per second on a large
// generated program (the fastest of a few runs), and the time for a program
// the size of a corpus module against the time for a one-procedure program,
// which is the program's start-up (medians of interleaved runs).
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/measures.h"
#include "bench/opl_program.h"
#include "bench/runner.h"

namespace bench {
namespace {

uint64_t count_lines(const std::string& text) {
  uint64_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

void translate_speed(Bench& b) {
  std::printf("7. Translation speed of kestren-tran\n");
  if (!present(b.kestren_tran)) return;
  auto tran = [&](const std::string& source) {
    return std::vector<std::string>{b.kestren_tran, "-o", (b.dir / (source + ".opo")).string(),
                                    (b.dir / (source + ".opl")).string()};
  };
  try {
    // Line numbers in the procedure table are 16-bit: the program stays
    // under 65536 lines.
    Program program = opl_program(2000, 5);
    write_file(b.dir / "lines.opl", program.text);
    std::vector<Run> best = fastest({{tran("lines"), b.dir}}, 5);
    std::printf("   generated program: %llu lines, %u procedures, %zu bytes -> module of %ju bytes\n",
                static_cast<unsigned long long>(program.lines), program.procedures, program.text.size(),
                static_cast<uintmax_t>(fs::file_size(b.dir / "lines.opo")));
    std::printf("   kestren-tran: %.1f ms (fastest of 5) = %.0f lines/s\n", best[0].seconds * 1e3,
                static_cast<double>(program.lines) / best[0].seconds);
  } catch (const std::exception& e) {
    std::printf("   generated program: not measured: %s\n", e.what());
  }

  try {
    // A corpus-sized program: the largest corpus module's own source as
    // kestren-src rebuilds it, or else a generated program of that size.
    std::string what;
    if (!b.corpus.empty() && fs::exists(b.kestren_src)) {
      fs::path largest = b.corpus.front();
      for (const fs::path& m : b.corpus) {
        if (fs::file_size(m) > fs::file_size(largest)) largest = m;
      }
      run_to_file({b.kestren_src, largest.string()}, b.dir, b.dir / "corpus-sized.opl");
      what = largest.filename().string() + " rebuilt by kestren-src";
    } else {
      write_file(b.dir / "corpus-sized.opl", opl_program(10, 3).text);
      what = "generated";
    }
    write_file(b.dir / "start.opl", std::string("PROC main:\nENDP\n"));
    std::vector<double> sized, start;
    for (int i = 0; i < 10; ++i) {  // warm-up
      run(tran("corpus-sized"), b.dir);
      run(tran("start"), b.dir);
    }
    const int reps = 200;
    for (int i = 0; i < reps; ++i) {
      sized.push_back(run(tran("corpus-sized"), b.dir).seconds);
      start.push_back(run(tran("start"), b.dir).seconds);
    }
    std::string text = read_file(b.dir / "corpus-sized.opl");
    double ratio = median(sized) / median(start);
    std::printf("   corpus-sized program (%s: %llu lines, %zu bytes): median %.0f us\n", what.c_str(),
                static_cast<unsigned long long>(count_lines(text)), text.size(), median(sized) * 1e6);
    std::printf("   start-up (a program of one empty procedure): median %.0f us (%d runs each)\n",
                median(start) * 1e6, reps);
    double fastest =
        *std::min_element(sized.begin(), sized.end()) / *std::min_element(start.begin(), start.end());
    std::printf("   ratio of medians: %.2f   (target <= 1.5: %s); of the fastest runs: %.2f\n", ratio,
                verdict(ratio <= 1.5), fastest);
  } catch (const std::exception& e) {
    std::printf("   corpus-sized program: not measured: %s\n", e.what());
  }
  std::printf("\n");
}

}  // namespace bench
