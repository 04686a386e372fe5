// KESTREN benchmark: generates modules and opcode tables with the module
// builder, runs kestren (and xxd on the same files, as a reference for raw
// output speed and start-up) as child processes and prints, from one run:
//
//   1. listing bytes written per second on a large module, against xxd;
//   2. time per run on small modules, against xxd and a program that does
//      nothing;
//   3. time per code line with a 65535-entry opcode table against the normal
//      table, and with 20000 reference entries per procedure against 10;
//   4. peak resident memory on the large module and on one four times its size;
//   5. time per listing byte when the procedure-table entries jump between 2,
//      8, 64 or 512 procedures far apart in the file;
//   6. kestren-src time per module against kestren's listing of the same
//      module, on the corpus and on a large translated program;
//   7. kestren-tran source lines per second on a large generated program, and
//      its time on a corpus-sized program against its start-up;
//   8. listing bytes per second on the large module in process, through the
//      entry point the program shares (list_module), into a counting sink;
//   9. kestren-src's time and memory on modules made to cost it the most
//      (see hostile_inputs.cpp), each at two sizes;
//  10. kestren-text both ways on device files at two sizes;
//  11. one program written alike in OPL, Lua and C: kestren-tran against
//      luac5.4 (and tcc -c), kestren-src against the listing at sizes up to
//      4 MB, its peak memory per module byte, and the start-up of both
//      against a static empty program (see side_by_side.cpp).
//
// Usage: kestren_bench KESTREN OPLCMD.TAB [XXD [MEASURE...]]
// MEASURE is one of throughput, startup, table-size, frame-size, memory,
// access-pattern, source, translate, in-process, hostile, device-text,
// side-by-side; all of them by default.
// kestren-src and kestren-tran are taken from KESTREN's folder, the corpus
// from the folder the build was configured with (KESTREN_FIELD_MODULES).
// Every child writes into the same sink, a pipe that this process drains and
// counts; its standard error goes to /dev/null. Files live in a temporary
// directory that is removed at the end, unless KESTREN_BENCH_KEEP is set.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {

const Generated& Bench::large() {
  if (!large_module)
    large_module = bench::large_module(table, large_code, 1, dir / "large.opo", dir / "large-bare.opo");
  return *large_module;
}

const Generated& Bench::small() {
  if (!small_module) small_module = bench::small_module(table, dir / "small.opo");
  return *small_module;
}

const Generated& Bench::typical() {
  if (!typical_module) typical_module = bench::small_module(table, dir / "typical.opo", 6800);
  return *typical_module;
}

namespace {

struct Measure {
  const char* name;
  void (*function)(Bench&);
};

const Measure measures[] = {{"throughput", throughput},   {"startup", startup},
                            {"table-size", table_size},   {"frame-size", frame_size},
                            {"memory", memory},           {"access-pattern", access_pattern},
                            {"source", source_time},      {"translate", translate_speed},
                            {"in-process", in_process},   {"hostile", hostile_inputs},
                            {"device-text", device_text}, {"side-by-side", side_by_side}};

int main_bench(int argc, char** argv) {
  std::vector<const Measure*> chosen;
  for (int i = 4; i < argc; ++i) {
    const Measure* found = nullptr;
    for (const Measure& m : measures) {
      if (std::strcmp(argv[i], m.name) == 0) found = &m;
    }
    if (found == nullptr) throw std::runtime_error(std::string("no measure named ") + argv[i]);
    chosen.push_back(found);
  }
  if (chosen.empty()) {
    for (const Measure& m : measures) chosen.push_back(&m);
  }

  Bench b;
  b.kestren = fs::absolute(argv[1]).string();
  b.table_path = argv[2];
  b.xxd = argc > 3 ? argv[3] : "/usr/bin/xxd";
  b.empty = KESTREN_BENCH_EMPTY;
  b.table = read_table(b.table_path);
  b.kestren_src = (fs::path(b.kestren).parent_path() / "kestren-src").string();
  b.kestren_tran = (fs::path(b.kestren).parent_path() / "kestren-tran").string();
  b.corpus = er5_modules(KESTREN_FIELD_MODULES);
  std::string pattern = (fs::temp_directory_path() / "kestren-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  b.dir = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  } cleanup{getenv("KESTREN_BENCH_KEEP") ? fs::path() : b.dir};
  b.padded = b.dir / "padded";
  fs::create_directory(b.padded);
  write_file(b.dir / "OPLCMD.TAB", b.table.text);
  write_file(b.padded / "OPLCMD.TAB", padded_table(b.table));

  std::printf("KESTREN benchmark\n");
  std::printf("machine : %s\n", machine().c_str());
  std::printf("kestren : %s\nxxd     : %s\n", b.kestren.c_str(), b.xxd.c_str());
  std::printf("table   : %s (%u entries)\n", b.table_path.c_str(), b.table.entries);
  std::printf("sink    : a pipe drained by the benchmark, for kestren and xxd alike\n\n");
  std::fflush(stdout);
  for (const Measure* m : chosen) {
    m->function(b);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KESTREN OPLCMD.TAB [XXD [MEASURE...]]\n", argv[0]);
    return 2;
  }
  try {
    return bench::main_bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestren_bench: %s\n", e.what());
    return 1;
  }
}
