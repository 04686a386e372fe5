// Test harness: runs the real kestren binary in a fresh directory holding
// the opcode table under test, on modules made by the module builder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "module_builder.h"

namespace fixture {

// A small opcode table for decoder tests, independent of the shipped one.
extern const char* const test_table;
// The shipped OPLCMD.TAB.
std::string shipped_table();
// Directory of the field modules, or "" when it is not present.
std::string corpus_dir();
Bytes read_file(const std::string& path);

struct Result {
  std::string out;
  std::string err;
  int status = -1;     // exit status, or -1 when killed by a signal
  int signal = 0;      // the signal that ended it, if any
  bool timed_out = false;
};

struct File {
  std::string name;
  Bytes bytes;
};

// Runs kestren with `args` in a fresh directory holding OPLCMD.TAB with the
// given text (no table when nullopt) and the given files. Standard output
// goes to `stdout_device` instead of being captured when one is given.
Result run(const std::vector<std::string>& args, const std::optional<std::string>& table,
           const std::vector<File>& files = {}, const char* stdout_device = nullptr);
// Runs kestren on one module built in memory, with the given table.
Result run_module(const Bytes& module, const std::string& table = test_table);

// The listing from its first "Procedure name" line on ("" when none).
std::string procedures_part(const std::string& listing);

}  // namespace fixture
