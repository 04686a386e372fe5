// kestren-text: the device's program files as text, and back.
//   kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-
//   kestren-text --device -o OUT FILE|-
//   kestren-text --help | --version
// The first form writes the text of a device program file (UTF-8) on
// standard output or to OUT; the second writes a device program file of a
// text. A file of another kind gets one line that says what it is, status 1
// and no output.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "output/console.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "progfile/program_text.h"
#include "progfile/text_convert.h"

namespace {

#ifndef KESTREN_VERSION
#define KESTREN_VERSION "1.0"
#endif

const char kUsage[] = "usage: kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-\n"
                      "       kestren-text --device -o OUT FILE|-";
const char kHelp[] =
    "Writes the text of a program file of the device's editor (.opl, .oph, .oxh)\n"
    "as UTF-8, or with --device a device program file of a text.\n"
    "  -o OUT          the file to write (default: standard output, for the text)\n"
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

// The whole input, at most kMaxProgramFile bytes.
bool read_input(const std::string& path, std::string& bytes, std::string& problem) {
  const bool standard = path == "-";
  errno = 0;
  std::FILE* file = standard ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problem = "cannot open it: " + reason(errno);
    return false;
  }
  char buffer[65536];
  size_t got;
  bool too_large = false;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (bytes.size() + got > kestren::kMaxProgramFile) {
      too_large = true;
      break;
    }
    bytes.append(buffer, got);
  }
  int error = errno;
  bool failed = std::ferror(file) != 0;
  if (!standard) std::fclose(file);
  if (too_large) {
    problem = "larger than " + std::to_string(kestren::kMaxProgramFile >> 20) + " MiB: not a program file";
    return false;
  }
  if (failed) {
    problem = "cannot read it: " + reason(error);
    return false;
  }
  return true;
}

// Writes `bytes` to OUT: a new file beside it, renamed into place.
bool write_output(const std::string& out, const std::string& bytes, std::string& problem) {
  namespace fs = std::filesystem;
  fs::path target(out);
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    problem = "cannot write " + out + ": it is a folder";
    return false;
  }
  std::string base = target.filename().string(), temporary;
  std::FILE* file = nullptr;
  for (unsigned attempt = 0; attempt < 100 && file == nullptr; ++attempt) {
    temporary = (target.parent_path() / ("." + base + ".tmp" + std::to_string(attempt))).string();
    errno = 0;
    file = platform::create_new_file(temporary);
    if (file == nullptr && errno != EEXIST) break;
  }
  if (file == nullptr) {
    problem = "cannot create a file in the folder of " + out + ": " + reason(errno);
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && !platform::replace_file(temporary, out)) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(temporary.c_str());
    problem = "cannot write " + out + ": " + reason(error);
  }
  return written;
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
  if (device && out.empty()) return usage("--device needs -o OUT: a device program file is not written on standard output");
  if (device && (options.crlf || options.plain_spaces))
    return usage("--crlf and --plain-spaces are for the text, not with --device");

  const std::string name = input == "-" ? "standard input" : kestren::escaped_name(input);
  std::string bytes, problem;
  if (!read_input(input, bytes, problem)) {
    kestren::write_stderr_line(name + ": " + problem);
    return 1;
  }
  kestren::Conversion result =
      device ? kestren::text_to_device_file(bytes) : kestren::device_file_to_text(bytes, options);
  if (!result.ok) {
    kestren::write_stderr_line(name + ": " + result.message);
    return 1;
  }
  if (!out.empty()) {
    if (!write_output(out, result.output, problem)) {
      kestren::write_stderr_line("kestren-text: " + kestren::escaped_name(problem));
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
