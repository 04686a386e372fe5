// What the measures share (the tool, the reference program, the table and the
// scratch directory with the modules written so far), and the measures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/generate.h"

namespace bench {

// Code bytes in the large module; the memory measure lists one four times as
// large.
constexpr uint64_t large_code = 32ull << 20;

struct Bench {
  std::string kestren, xxd, table_path;
  // kestren-src and kestren-tran, beside kestren; the ER5 modules of the
  // corpus folder when it is present (empty otherwise).
  std::string kestren_src, kestren_tran;
  std::vector<fs::path> corpus;
  std::string empty;  // a program that does nothing, the floor for start-up
  Table table;
  fs::path dir;     // scratch directory, with the table as OPLCMD.TAB
  fs::path padded;  // a directory with the 65535-entry table as OPLCMD.TAB

  // kestren or xxd on a file of the scratch directory.
  std::vector<std::string> k(const std::string& file) const { return {kestren, (dir / file).string()}; }
  std::vector<std::string> x(const std::string& file) const { return {xxd, (dir / file).string()}; }

  // large.opo (32 MiB of code) with large-bare.opo, and small.opo (1 KiB),
  // written on first use: several measures list them.
  const Generated& large();
  const Generated& small();
  // typical.opo (6.8 KB, the size of a typical real module).
  const Generated& typical();

 private:
  std::optional<Generated> large_module, small_module, typical_module;
};

// One function per measure; each prints its numbered section.
void throughput(Bench& b);       // 1. listing bytes per second against xxd
void startup(Bench& b);          // 2. time per run on small modules against xxd and the floor
void table_size(Bench& b);       // 3a. time per code line against opcode-table size
void frame_size(Bench& b);       // 3b. time per code line against reference-table size
void memory(Bench& b);           // 4. peak resident memory against module size
void access_pattern(Bench& b);   // 5. time per listing byte against procedure-table patterns
void source_time(Bench& b);      // 6. kestren-src time per module against kestren's listing
void translate_speed(Bench& b);  // 7. kestren-tran lines per second; a corpus-sized module against start-up
void in_process(Bench& b);       // 8. listing bytes per second in process, through list_module
void hostile_inputs(Bench& b);   // 9. kestren-src on costly modules at two sizes
void device_text(Bench& b);      // 10. kestren-text both ways at two sizes
void side_by_side(
    Bench& b);  // 11. one program: kestren-tran vs luac, kestren-src vs the listing, memory, start-up

}  // namespace bench
