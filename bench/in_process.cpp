// Measure 8: the large module listed in process, through the entry point
// the program, the tests and the fuzz targets share, into a sink that only
// counts: the decoder's and the printer's own speed, without the pipe and
// the program's start.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "bench/measures.h"
#include "bench/runner.h"
#include "optable/optable.h"
#include "output/sink.h"
#include "reader/run.h"

namespace bench {

namespace {

class CountingSink final : public kestren::Sink {
 public:
  void write(const char*, size_t size) override { bytes += size; }
  uint64_t bytes = 0;
};

}  // namespace

void in_process(Bench& b) {
  b.large();
  std::ifstream in(b.dir / "large.opo", std::ios::binary);
  Bytes module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kestren::OpTable table = kestren::table_from_text(b.table.text);
  std::printf("8. Listing throughput in process (list_module into a sink that counts)\n");
  double best = 1e9;
  uint64_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    CountingSink sink;
    double start = now();
    kestren::Outcome outcome = kestren::list_module(module, "large.opo", table, sink);
    double seconds = now() - start;
    if (outcome.status != 0) throw std::runtime_error("the large module does not list: " + outcome.message);
    if (seconds < best) best = seconds;
    bytes = sink.bytes;
  }
  std::printf("   %llu listing bytes in %.3f s = %.0f MB/s (fastest of 5)\n\n",
              static_cast<unsigned long long>(bytes), best, static_cast<double>(bytes) / best / 1e6);
}

}  // namespace bench
