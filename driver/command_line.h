// What the command lines of kestren-src, kestren-tran and kestren-text share:
// the program's start (standard descriptors held, binary unbuffered output,
// running out of memory as one message line), the scan of its arguments, and
// --help, --version and usage errors. The files they read and write go
// through files/ (read_file.h, output_file.h). kestren keeps its own command
// line (driver/run.cpp).
#pragma once

#include <string>
#include <string_view>

namespace kestren::driver {

// A program's name and texts.
struct Program {
  const char* name;   // "kestren-src"
  const char* usage;  // the usage line or lines, without the last line end
  const char* help;   // what --help writes after the usage, line ends included
};

// Runs `run` as the program's main: standard descriptors held open before
// anything is opened (a closed standard output must not become the file
// read or written), standard output binary and unbuffered, and an allocation
// that fails ends the run with status 1 and the line `out_of_memory`.
int program_main(int argc, char** argv, int (*run)(int, char**), const char* out_of_memory);

// Writes `text` on standard output: status 0, or 1 with "NAME: cannot write
// standard output: REASON" on standard error.
int write_out(const Program& program, std::string_view text);

// --help: the usage, the help and `more`; --version: "NAME VERSION".
int help(const Program& program, const std::string& more = {});
int version(const Program& program);

// A mistake on the command line: "NAME: problem" (none when it is empty),
// then the usage; status 1.
int usage_error(const Program& program, const std::string& problem);

// The arguments in order, one at a time.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // To the next argument; false after the last.
  bool next();
  const std::string& arg() const { return arg_; }
  bool is(std::string_view word) const { return arg_ == word; }
  // The only argument of the command line (--help and --version are).
  bool alone() const { return argc_ == 2; }

  // A short option that takes a value, as -IDIR or -I DIR: true when the
  // argument is the option; `value` is then its value, empty when none
  // follows.
  bool short_value(std::string_view option, std::string& value);
  // A long option that takes a value, as --name=VALUE, or (with `spaced`)
  // --name VALUE too; as short_value.
  bool long_value(std::string_view option, std::string& value, bool spaced);
  // The argument after this one as its value (-MF FILE): false when there
  // is none.
  bool following(std::string& value);

  // The one operand (the module or file): "--" followed by the last
  // argument, or an argument that is "-" or does not begin with '-'.
  enum class Operand {
    Taken,    // `into` holds it
    Unknown,  // an option the program does not know
    Second,   // an operand when `into` holds one already
  };
  Operand operand(std::string& into, bool& have);

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
  std::string arg_;
};

}  // namespace kestren::driver
