// The benchmark's inputs: the opcode table read into encodings per operand
// kind, a generator of code with a chosen mix of kinds, and the module writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/module_builder.h"

namespace bench {

namespace fs = std::filesystem;
using fixture::Bytes;

constexpr unsigned kind_count = 15;  // operand kinds 0 to 14

// An opcode of one or two bytes and the operand kind it decodes to under the
// first-match rules the tool uses.
struct Encoding {
  Bytes opcode;
  unsigned kind;
};

struct Table {
  std::string text;
  unsigned entries = 0;  // the rows the tool loads
  std::vector<Encoding> by_kind[kind_count];
  std::vector<uint8_t> unlisted;  // first bytes no entry has
};

// Reads a table text; every operand kind must have an opcode.
Table read_table(const std::string& path);

// The same entries placed last in a table of 65535, after filler entries
// whose codes (0x100 and up) no byte of code can match.
std::string padded_table(const Table& table);

// What a generated module holds.
struct Generated {
  uint64_t code_bytes = 0;
  uint64_t code_lines = 0;          // listing lines its code decodes to
  uint64_t kinds[kind_count] = {};  // instructions of each operand kind
  size_t procedures = 0;
  size_t file_bytes = 0;
};

void write_file(const fs::path& path, const Bytes& bytes);
void write_file(const fs::path& path, const std::string& text);
// A whole file's bytes ("" when it cannot be read).
std::string read_file(const fs::path& path);

// Procedures of typical code (every operand kind, weighted roughly like
// translated code) until the code adds up to `total` bytes. When `bare` is not
// empty, the same module with every code length 0 is written there too.
Generated large_module(const Table& table, uint64_t total, uint32_t seed, const fs::path& path,
                       const fs::path& bare);

// A module of exactly `bytes` bytes (at least 1024): three procedures or
// more, the path padding it out.
Generated small_module(const Table& table, const fs::path& path, size_t bytes = 1024);

// `procedures` procedures of 65000 code bytes, mostly stack references, whose
// reference tables have `entries` entries (20000 or 10); the code is the same
// for both sizes. `bare` as for large_module.
Generated reference_module(const Table& table, unsigned entries, unsigned procedures, const fs::path& path,
                           const fs::path& bare);

// A module that is mostly procedure table: `entries` entries of 8 bytes (a
// one-letter name, the header position, the line) cycling over `procedures`
// procedures of two one-byte instructions, whose headers are `spacing` bytes
// apart. Entry e names procedure 17 e modulo `procedures`, so that entries in
// a row name procedures far apart.
Generated access_module(const Table& table, unsigned procedures, uint64_t spacing, uint64_t entries,
                        const fs::path& path);

// The ER5 modules (.opo, .app) of a folder, by name; none when the folder is
// absent.
std::vector<fs::path> er5_modules(const fs::path& dir);

}  // namespace bench
