// kestren-text: the device's program files as text, and back.
//   kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-
//   kestren-text --device -o OUT FILE|-
//   kestren-text --help | --version
// The first form writes the text of a device program file (UTF-8) on
// standard output or to OUT; the second writes a device program file of a
// text. A file of another kind gets one line that says what it is, status 1
// and no output.

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "output/console.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "progfile/text_convert.h"

namespace {

using kestren::driver::Arguments;

const kestren::driver::Program kProgram{
    "kestren-text",
    "usage: kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-\n"
    "       kestren-text --device -o OUT FILE|-",
    "Writes the text of a program file of the device's editor (.opl, .oph, .oxh)\n"
    "as UTF-8, or with --device a device program file of a text.\n"
    "  -o OUT          the file to write (default: standard output, for the text;\n"
    "                  - is standard output, never a terminal)\n"
    "  --crlf          end the text's lines with CR LF\n"
    "  --plain-spaces  the editor's non-breaking spaces as plain spaces (not undone)\n"
    "  --device        make a device program file of the text FILE (needs -o)\n"
    "  --help, --version\n"
    "FILE - reads standard input. Status 0: written; 1: not done (one line says why).\n"};

int usage(const std::string& problem) { return kestren::driver::usage_error(kProgram, problem); }

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// The whole input, bounded as every file read whole: FILE, or standard
// input for "-".
bool read_input(const std::string& path, std::string& bytes, std::string& problem) {
  if (path == "-") return kestren::read_standard_input(bytes, problem);
  return kestren::read_whole_file(path, bytes, kestren::FileKinds::any, problem);
}

int run(int argc, char** argv) {
  kestren::TextOptions options;
  bool device = false, have_input = false;
  std::string input, out;
  for (Arguments args(argc, argv); args.next();) {
    if (args.alone() && args.is("--help")) return kestren::driver::help(kProgram);
    if (args.alone() && args.is("--version")) return kestren::driver::version(kProgram);
    if (args.is("--crlf")) {
      options.crlf = true;
    } else if (args.is("--plain-spaces")) {
      options.plain_spaces = true;
    } else if (args.is("--device")) {
      device = true;
    } else if (args.short_value("-o", out)) {
      if (out.empty()) return usage("-o needs a file name");
    } else {
      switch (args.operand(input, have_input)) {
        case Arguments::Operand::Taken: break;
        case Arguments::Operand::Unknown: return usage("unknown option " + kestren::escaped_name(args.arg()));
        case Arguments::Operand::Second: return usage("one FILE at a time");
      }
    }
  }
  if (!have_input) return usage("");
  if (device && out.empty())
    return usage("--device needs -o OUT (-o - for standard output, which may not be a terminal)");
  if (device && (options.crlf || options.plain_spaces))
    return usage("--crlf and --plain-spaces are for the text, not with --device");

  const std::string name = input == "-" ? "standard input" : kestren::escaped_name(input);
  std::string bytes, problem;
  if (!read_input(input, bytes, problem)) {
    kestren::write_stderr_line("kestren-text: " + problem);
    return 1;
  }
  kestren::Conversion result =
      device ? kestren::text_to_device_file(bytes) : kestren::device_file_to_text(bytes, options);
  if (!result.ok) {
    kestren::write_stderr_line(name + ": " + result.message);
    return 1;
  }
  if (out == "-") {
    if (!kestren::write_standard_output(result.output, problem)) {
      kestren::write_stderr_line("kestren-text: " + problem);
      return 1;
    }
    return 0;
  }
  if (!out.empty()) {
    if (!kestren::write_output_file(out, result.output, problem, input == "-" ? std::string() : input)) {
      kestren::write_stderr_line("kestren-text: " + problem);
      return 1;
    }
    return 0;
  }
  if (int error = platform::write_all(stdout, result.output.data(), result.output.size()); error != 0) {
    kestren::write_stderr_line("kestren-text: cannot write the text: " + reason(error));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return kestren::driver::program_main(argc, argv, run, "Out of memory"); }
