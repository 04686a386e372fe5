// Test harness: runs the real kestren binary in a fresh directory holding
// the opcode table under test, on modules made by the module builder.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module_builder.h"

namespace fixture {

// True in a build under the address sanitizer, whose processes start more
// slowly and reserve far more address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The credit banner every run writes to standard error first.
inline const std::string banner = "KESTREN 1.0 - listing of translated OPL modules (.opo, .app)\n";

// Parameterised cases carry a `name`: NAMED_CASES(Type) makes failure
// messages show it, and case_name gives it to INSTANTIATE_TEST_SUITE_P as the
// test's name.
#define NAMED_CASES(Type) \
  [[maybe_unused]] void PrintTo(const Type& c, std::ostream* os) { *os << c.name; }
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

// A small opcode table for decoder tests, independent of the shipped one.
extern const char* const test_table;
// The shipped OPLCMD.TAB.
std::string shipped_table();
// The folder of field modules (KESTREN_FIELD_MODULES), or "" when it is not
// present.
std::string corpus_dir();
// Why a test of the field modules is skipped when corpus_dir() is "".
std::string no_corpus_reason();
Bytes read_file(const std::string& path);

struct Result {
  std::string out;  // the listing, byte for byte
  std::string err;  // the banner and messages, byte for byte
  int status = -1;  // exit status, or -1 when killed by a signal or timed out
  int signal = 0;   // the signal that ended it, if any; on Windows the
                    // exception code (0xC0000005 and the like) of a crash
  bool timed_out = false;  // ended by the watchdog after 120 s
};

struct File {
  std::string name;
  Bytes bytes;
};

// Runs kestren with `args` in a fresh directory holding OPLCMD.TAB with the
// given text (no table when nullopt) and the given files, standard input from
// the null device. Standard output goes to `stdout_device` (a path such as
// /dev/full; POSIX only) instead of being captured when one is given.
Result run(const std::vector<std::string>& args, const std::optional<std::string>& table,
           const std::vector<File>& files = {}, const char* stdout_device = nullptr);
// The same, with standard output appended to `output_file`, one of `files`;
// `out` is that file's bytes after the run.
Result run_appending(const std::vector<std::string>& args, const std::string& table, const std::vector<File>& files,
                     const std::string& output_file);
// Runs kestren on one module built in memory, with the given table.
Result run_module(const Bytes& module, const std::string& table = test_table);

// The listing from its first "Procedure name" line on ("" when none).
std::string procedures_part(const std::string& listing);

}  // namespace fixture
