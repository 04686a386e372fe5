// The programs' shared start and command line (see command_line.h).
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "output/console.h"
#include "platform/platform.h"

namespace kestren::driver {

// Sets up the standard streams around a program's run, scans its arguments and turns messages into
// exit statuses. Arguments is a cursor: next() loads arg_, and a matcher that takes its value from
// the following argument moves at_ past it, so the next call to next() does not see that value
// again.
int program_main(int argc, char** argv, int (*run)(int, char**), const char* out_of_memory) {
  platform::hold_standard_descriptors();
  platform::binary_output();
  // This has to come before the first output on stdout. Without a buffer, a write error shows at
  // the write, not at exit.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    write_stderr_line(out_of_memory);
    return 1;
  }
}

int write_out(const Program& program, std::string_view text) {
  int error = platform::write_all(stdout, text.data(), text.size());
  if (error == 0) return 0;
  write_stderr_line(std::string(program.name) + ": cannot write standard output: " + std::strerror(error));
  return 1;
}

int help(const Program& program, const std::string& more) {
  return write_out(program, std::string(program.usage) + "\n" + program.help + more);
}

int version(const Program& program) {
  return write_out(program, std::string(program.name) + " " KESTREN_VERSION "\n");
}

int usage_error(const Program& program, const std::string& problem) {
  if (!problem.empty()) write_stderr_line(std::string(program.name) + ": " + problem);
  write_stderr_line(program.usage);
  return 1;
}

bool Arguments::next() {
  if (++at_ >= argc_) return false;
  arg_ = argv_[at_];
  return true;
}

bool Arguments::short_value(std::string_view option, std::string& value) {
  if (arg_.compare(0, option.size(), option) != 0) return false;
  if (arg_.size() > option.size())
    value = arg_.substr(option.size());
  else if (at_ + 1 < argc_)
    value = argv_[++at_];
  else
    value.clear();
  return true;
}

bool Arguments::long_value(std::string_view option, std::string& value, bool spaced) {
  if (arg_.compare(0, option.size(), option) != 0) return false;
  if (arg_.size() > option.size() && arg_[option.size()] == '=') {
    value = arg_.substr(option.size() + 1);
    return true;
  }
  // A longer word that merely starts with the option is refused: "--names-template" has '-' where
  // "--names" would need '=', so it is left for the caller's later tests.
  if (!spaced || arg_.size() != option.size()) return false;
  if (at_ + 1 < argc_)
    value = argv_[++at_];
  else
    value.clear();
  return true;
}

bool Arguments::following(std::string& value) {
  if (at_ + 1 >= argc_) return false;
  value = argv_[++at_];
  return true;
}

Arguments::Operand Arguments::operand(std::string& into, bool& have) {
  // "--" counts only when exactly one argument follows: with argc_ 3 and at_ 1, 2 == 2 takes
  // argv_[2], even if it begins with '-'. Otherwise "--" ends as Unknown below.
  if (arg_ == "--" && at_ + 1 == argc_ - 1 && !have) {
    into = argv_[++at_];
    have = true;
    return Operand::Taken;
  }
  if (arg_.size() > 1 && arg_[0] == '-') return Operand::Unknown;
  if (have) return Operand::Second;
  into = arg_;
  have = true;
  return Operand::Taken;
}

}  // namespace kestren::driver
