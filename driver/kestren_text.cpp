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
#include <new>
#include <string>

#include "files/output_file.h"
#include "files/read_file.h"
#include "output/console.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "progfile/text_convert.h"

namespace {


const char kUsage[] = "usage: kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-\n"
                      "       kestren-text --device -o OUT FILE|-";
const char kHelp[] =
    "Writes the text of a program file of the device's editor (.opl, .oph, .oxh)\n"
    "as UTF-8, or with --device a device program file of a text.\n"
    "  -o OUT          the file to write (default: standard output, for the text;\n"
    "                  - is standard output, never a terminal)\n"
    "  --crlf          end the text's lines with CR LF\n"
    "  --plain-spaces  the editor's non-breaking spaces as plain spaces (not undone)\n"
    "  --device        make a device program file of the text FILE (needs -o)\n"
    "  --help, --version\n"
    "FILE - reads standard input. Status 0: written; 1: not done (one line says why).\n";

int usage(const std::string& problem) {
  if (!problem.empty()) kestren::write_stderr_line("kestren-text: " + problem);
  kestren::write_stderr_line(kUsage);
  return 1;
}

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
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--help" || arg == "--version") && argc == 2) {
      std::string text = arg == "--help" ? std::string(kUsage) + "\n" + kHelp : "kestren-text " KESTREN_VERSION "\n";
      if (int error = platform::write_all(stdout, text.data(), text.size()); error != 0) {
        kestren::write_stderr_line("kestren-text: cannot write standard output: " + reason(error));
        return 1;
      }
      return 0;
    }
    if (arg == "--crlf") {
      options.crlf = true;
    } else if (arg == "--plain-spaces") {
      options.plain_spaces = true;
    } else if (arg == "--device") {
      device = true;
    } else if (arg.rfind("-o", 0) == 0) {
      if (arg.size() > 2) {
        out = arg.substr(2);
      } else if (i + 1 < argc) {
        out = argv[++i];
      }
      if (out.empty()) return usage("-o needs a file name");
    } else if (arg == "--" && i + 1 == argc - 1 && !have_input) {
      input = argv[++i];
      have_input = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option " + kestren::escaped_name(arg));
    } else if (!have_input) {
      input = arg;
      have_input = true;
    } else {
      return usage("one FILE at a time");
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

int main(int argc, char** argv) {
  platform::hold_standard_descriptors();
  platform::binary_output();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    kestren::write_stderr_line("Out of memory");
    return 1;
  }
}
