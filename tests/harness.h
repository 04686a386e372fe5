// Test harness: lists modules made by the module builder in process, through
// the entry point the program uses, and has the one runner that starts the
// real kestren binary (in a fresh directory holding the opcode table under
// test, or in a directory the test prepares) where the command line, the
// streams or the process are what a test is about.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/module_builder.h"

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

// The credit banner every run writes to standard error first, with the
// project's version (KESTREN_VERSION, from CMake's project()).
inline const std::string banner =
    "KESTREN " KESTREN_VERSION " - listing of translated OPL modules (.opo, .app)\n";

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
  std::string out;         // the listing, byte for byte
  std::string err;         // the banner and messages, byte for byte
  int status = -1;         // exit status, or -1 when killed by a signal or timed out
  int signal = 0;          // the signal that ended it, if any; on Windows the
                           // exception code (0xC0000005 and the like) of a crash
  bool timed_out = false;  // ended by the watchdog after 120 s
  long peak_kib = 0;       // peak resident set in KiB (POSIX; 0 elsewhere)
};

struct File {
  std::string name;
  Bytes bytes;
};

// A new, empty directory of its own under the system's temporary directory,
// removed with everything in it when this goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir; }
  void write(const std::string& name, const Bytes& bytes) const;
  void write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path dir;
};

// How a run is set up beyond its arguments and directory.
struct Launch {
  // The program to run, when not the kestren of this build (a copy of it
  // placed elsewhere, say).
  std::filesystem::path program = {};
  // Standard output goes to this path (a device such as /dev/full; POSIX
  // only) instead of being captured.
  const char* stdout_device = nullptr;
  // Standard output is appended to this file of the run's directory, which
  // exists (a listing appended to a file: `>>`), instead of being captured;
  // `out` is then the whole file after the run. On every platform.
  std::string stdout_appended_to = {};
  // Standard input is read from this file of the run's directory instead
  // of the null device. On every platform.
  std::string stdin_from = {};
  // POSIX only: runs in the child just before exec, after standard input
  // (the null device), output and error are in place, to set limits or
  // replace descriptors.
  std::function<void()> in_child = {};
  // POSIX only: runs in this process while the child runs (to feed or drain
  // a pipe), before the wait; the watchdog runs meanwhile.
  std::function<void()> alongside = {};
};

// Runs kestren with `args` in `dir`, standard input from the null device and
// standard output and error captured, under a watchdog that ends it after
// 120 s.
Result run_in(const std::filesystem::path& dir, const std::vector<std::string>& args,
              const Launch& launch = {});
// Runs `program`, one of this build's programs (KESTREN_SRC_BIN and the
// like), with `args` in `dir`, as run_in runs kestren.
Result run_program(const std::filesystem::path& program, const ScratchDir& dir,
                   const std::vector<std::string>& args, Launch launch = {});
// Runs kestren with `args` in a fresh directory holding OPLCMD.TAB with the
// given text (no table when nullopt) and the given files. Standard output
// goes to `stdout_device` (a path such as /dev/full; POSIX only) instead of
// being captured when one is given.
Result run(const std::vector<std::string>& args, const std::optional<std::string>& table,
           const std::vector<File>& files = {}, const char* stdout_device = nullptr);
#if !defined(_WIN32)
// Writes all of `bytes` to a descriptor; false when the reader has gone.
bool write_all(int descriptor, const Bytes& bytes);
// Runs kestren in `dir` on `module` fed through a pipe on descriptor
// `descriptor`, named /dev/stdin for 0 and /dev/fd/N otherwise; `prepare`
// runs in the child once the pipe is in place. A reader that stops early
// ends the feeding quietly. POSIX only.
Result run_piped(const std::filesystem::path& dir, const Bytes& module, int descriptor = 0,
                 const std::function<void()>& prepare = {});
#endif

// Lists one module held in memory, named module.opo, with the given table,
// in process: `err` is what the program writes on standard error for that
// outcome (the banner, then the message line when the status is 1).
Result run_module(const Bytes& module, const std::string& table = test_table);
// The same through the real binary, for what only a process shows.
Result run_module_process(const Bytes& module, const std::string& table = test_table);
// Listing mode in process: the loader's progress texts and the table's
// lines, as the program writes them on standard output.
std::string list_table(const std::string& table);

// The listing from its first "Procedure name" line on ("" when none).
std::string procedures_part(const std::string& listing);

}  // namespace fixture
