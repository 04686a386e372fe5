// kestren-src: writes the OPL source of a module on standard output.
//   kestren-src [-I DIR]... [--crlf] MODULE
//   kestren-src --help | --version
// Status 0 when the whole module was rebuilt; 3 when it was, but the module
// was made by another translator and its source gives it back except for
// that tool's habits (one line on standard error each); 1 when the module
// cannot be read (the listing's message, one line on standard error,
// nothing on standard output); 2 when the source does not give the module
// back: code that cannot be written as OPL comes out as REM lines, a header
// field no translation writes is named, and standard error has one line per
// such procedure and per such module field.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "output/console.h"
#include "output/error.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "reader/decode.h"
#include "reader/records.h"
#include "source/rebuild.h"

namespace {

const char kUsage[] = "usage: kestren-src [-I DIR]... [--crlf] MODULE";
const char kHelp[] =
    "Writes the OPL source of a module (.opo or .app) on standard output.\n"
    "  -I DIR    look for OPX headers (*.oxh) in DIR\n"
    "  --crlf    end lines with CR LF\n"
    "  --help    this text; --version: the version\n"
    "Status 0: the whole module; 3: the whole module, made by another translator\n"
    "(a line on standard error for each of its differences); 1: it cannot be\n"
    "read; 2: some of it cannot be written as OPL source (REM lines, and a line\n"
    "on standard error each).\n";

int usage(const std::string& problem) {
  if (!problem.empty()) kestren::write_stderr_line("kestren-src: " + problem);
  kestren::write_stderr_line(kUsage);
  return 1;
}

// The reader's messages are the listing's; the one for a file that cannot
// be opened ends with the listing's usage, which is not this program's.
std::string without_listing_usage(std::string message) {
  std::string tail = std::string("; ") + kestren::kestren_usage;
  if (message.size() >= tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
    message.resize(message.size() - tail.size());
  return message;
}

// The bytes of a regular file, or none.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return bytes;
  std::ifstream in(path, std::ios::binary);
  if (!in) return bytes;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) bytes.clear();
  return bytes;
}

int run(int argc, char** argv) {
  kestren::SourceOptions options;
  std::string path;
  bool have_module = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" && argc == 2) {
      std::string text = std::string(kUsage) + "\n" + kHelp;
      int error = platform::write_all(stdout, text.data(), text.size());
      if (error != 0) {
        kestren::write_stderr_line(std::string("Cannot write the help: ") + std::strerror(error));
        return 1;
      }
      return 0;
    }
    if (arg == "--version" && argc == 2) {
      std::string text = "kestren-src " KESTREN_VERSION "\n";
      int error = platform::write_all(stdout, text.data(), text.size());
      if (error != 0) {
        kestren::write_stderr_line(std::string("Cannot write the version: ") + std::strerror(error));
        return 1;
      }
      return 0;
    }
    if (arg.rfind("-I", 0) == 0) {
      if (arg.size() > 2) {
        options.include_dirs.push_back(arg.substr(2));
      } else if (i + 1 < argc) {
        options.include_dirs.push_back(argv[++i]);
      } else {
        return usage("-I needs a folder");
      }
    } else if (arg == "--crlf") {
      options.crlf = true;
    } else if (arg == "--" && i + 1 == argc - 1 && !have_module) {
      path = argv[++i];
      have_module = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option " + kestren::escaped_name(arg));
    } else if (!have_module) {
      path = arg;
      have_module = true;
    } else {
      return usage("one module at a time");
    }
  }
  if (!have_module) return usage("");

  kestren::Module module;
  try {
    module = kestren::read_module(path);
  } catch (const kestren::Error& e) {
    kestren::write_stderr_line(without_listing_usage(e.what()));
    return 1;
  }
  // An application's name is not in the module: the file's, as the
  // translator's default.
  try {
    options.app_name = std::filesystem::path(path).stem().string();
  } catch (const std::exception&) {
  }
  // The file's bytes, for what the records do not hold; a file that is not
  // a regular one (a pipe) cannot be read again and is not compared.
  std::vector<uint8_t> bytes = file_bytes(path);
  options.file = bytes;

  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(module, options, report);
  // Nothing is written before the whole source is there: a run that fails
  // leaves standard output empty.
  if (int error = platform::write_all(stdout, source.data(), source.size()); error != 0) {
    kestren::write_stderr_line(std::string("Cannot write the source: ") + std::strerror(error));
    return 1;
  }
  for (const std::string& line : kestren::report_lines(path, report)) kestren::write_stderr_line(line);
  return report.status();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become
  // the module file.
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
