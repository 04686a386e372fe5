// kestren-src: writes the OPL source of a module on standard output.
//   kestren-src [-I DIR]... [--crlf] [--charset=cp1252] [--app-name NAME] [--names FILE] MODULE
//   kestren-src [-I DIR]... --names-template MODULE
//   (MODULE - reads standard input)
//   kestren-src --help | --version
// Status 0: whole, and proved to give the module back byte for byte.
// 3: whole, and proved to give the module back except for the differences
// named on standard error (another translator's habits, one line each).
// 2: part of the code could not be expressed and is written as REM lines,
// or a header field no translation writes is named; standard error has one
// line per such procedure and per such module field. 1: fatal (the
// module cannot be read, a wrong command line, the source cannot be
// written): one line on standard error, nothing on standard output.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/read_file.h"
#include "output/console.h"
#include "output/error.h"
#include "files/read_file.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "progfile/program_text.h"
#include "reader/decode.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "verify/checked_source.h"

namespace {

const char kUsage[] =
    "usage: kestren-src [-I DIR]... [--crlf] [--charset=cp1252] [--app-name NAME] [--free-layout] "
    "[--names FILE | --names-template] MODULE";
const char kHelp[] =
    "Writes the OPL source of a module (.opo or .app) on standard output.\n"
    "  -I DIR            look for OPX headers (*.oxh, *.oph; text or device files)\n"
    "  --crlf            end lines with CR LF\n"
    "  --charset=cp1252  write the device's code page bytes (default: UTF-8)\n"
    "  --app-name NAME   the name in APP for an .app (default: the file's name;\n"
    "                    App for standard input)\n"
    "  --free-layout     a statement a line, PROCs not on their recorded lines (status 3)\n"
    "  --names FILE      names for made-up ones: lines PROC.OLDNAME NEWNAME or OLDNAME NEWNAME\n"
    "  --names-template  write such a file with every made-up name instead of the source\n"
    "  -                 as MODULE: read standard input\n"
    "  --help            this text; --version: the version\n"
    "Status 0: whole, and proved to give the module back byte for byte;\n"
    "3: whole, and proved to give the module back except for the differences\n"
    "named on standard error (another translator's habits); 2: part of the code\n"
    "could not be expressed and is written as REM lines (a line on standard\n"
    "error each); 1: fatal (one line says why, and nothing is written).\n";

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

// The mistakes of a names file, "FILE:LINE: error: message" each; status 1
// and no source.
int renaming_errors(const std::string& file, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) {
    size_t colon = e.find(':');
    kestren::write_stderr_line(kestren::escaped_name(file) + ":" + e.substr(0, colon) + ": error:" + e.substr(colon + 1));
  }
  return 1;
}

// A names file that renames every made-up name to itself, ready to edit:
// the module's names first, then each procedure's.
std::string names_file(const std::string& module, const std::vector<kestren::rebuild::MadeUpName>& names) {
  std::string text = "# Made-up names of " + kestren::escaped_name(module) +
                     ", each followed by the name to write for it.\n"
                     "# Edit the second names, then: kestren-src --names THIS-FILE MODULE\n";
  for (bool module_level : {true, false}) {
    for (const kestren::rebuild::MadeUpName& n : names) {
      if (n.scope.empty() != module_level) continue;
      text += (module_level ? std::string() : n.scope + ".") + n.name + " " + n.name + "\n";
    }
  }
  return text;
}

int run(int argc, char** argv) {
  kestren::SourceOptions options;
  std::string path, app_name;
  bool have_module = false;
  std::string names_path;
  bool names_template = false;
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
    } else if (arg == "--free-layout") {
      options.free_layout = true;
    } else if (arg == "--charset=cp1252") {
      options.cp1252 = true;
    } else if (arg == "--charset=auto" || arg == "--charset=utf-8") {
      options.cp1252 = false;
    } else if (arg == "--app-name" || arg.rfind("--app-name=", 0) == 0) {
      if (arg.size() > 10)
        app_name = arg.substr(11);
      else if (i + 1 < argc)
        app_name = argv[++i];
      if (app_name.empty()) return usage("--app-name needs a name");
    } else if (arg == "--names" || arg.rfind("--names=", 0) == 0) {
      if (arg.size() > 7) {
        names_path = arg.substr(8);
      } else if (i + 1 < argc) {
        names_path = argv[++i];
      } else {
        return usage("--names needs a file");
      }
      if (names_path.empty()) return usage("--names needs a file");
    } else if (arg == "--names-template") {
      names_template = true;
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
  if (names_template && !names_path.empty()) return usage("--names and --names-template do not go together");

  // The names file is read before the module, so that a mistake in it is
  // told before any work is done.
  kestren::rebuild::Renaming renaming;
  if (!names_path.empty()) {
    std::string text, problem;
    if (!kestren::read_whole_file(names_path, text, kestren::FileKinds::any, problem)) {
      kestren::write_stderr_line("kestren-src: " + problem);
      return 1;
    }
    std::vector<std::string> errors;
    renaming = kestren::rebuild::parse_renaming(text, errors);
    if (!errors.empty()) return renaming_errors(names_path, errors);
    options.renaming = &renaming;
  }

  kestren::Module module;
  const bool from_input = path == "-";
  std::vector<uint8_t> bytes;
  try {
    if (from_input) {
      // Read whole once: the bytes the records do not hold are compared as
      // for a file.
      std::string problem, text;
      if (!kestren::read_standard_input(text, problem)) {
        kestren::write_stderr_line(problem);
        return 1;
      }
      bytes.assign(text.begin(), text.end());
      module = kestren::read_module(std::span<const uint8_t>(bytes), "<stdin>");
    } else {
      module = kestren::read_module(path);
    }
  } catch (const kestren::Error& e) {
    // A device program file or a source text is named as what it is.
    if (!from_input) bytes = file_bytes(path);
    const std::string_view held(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const kestren::FileKind kind = kestren::file_kind(held);
    if (!bytes.empty() && (kind == kestren::FileKind::DeviceProgram || kind == kestren::FileKind::Text)) {
      kestren::write_stderr_line((from_input ? std::string("<stdin>") : kestren::escaped_name(path)) + ": " +
                                 kestren::what_file_is(held));
    } else {
      kestren::write_stderr_line(without_listing_usage(e.what()));
    }
    return 1;
  }
  // An application's name is not in the module: --app-name, else the
  // file's, as the translator's default, else App.
  if (!app_name.empty()) {
    options.app_name = app_name;
  } else if (!from_input) {
    try {
      options.app_name = std::filesystem::path(path).stem().string();
    } catch (const std::exception&) {
    }
  }
  // The file's bytes, for what the records do not hold; a file that is not
  // a regular one (a named pipe) cannot be read again and is not compared.
  if (!from_input) bytes = file_bytes(path);
  options.file = bytes;

  // The source is translated and compared with the module before it is
  // written (verify/checked_source.h).
  kestren::CheckedSource checked = kestren::checked_source(module, options);
  kestren::SourceReport& report = checked.report;
  std::string& source = checked.text;
  if (!report.renaming_errors.empty()) return renaming_errors(names_path, report.renaming_errors);
  if (names_template) source = names_file(path, report.made_up);
  // Nothing is written before the whole source is there: a run that fails
  // leaves standard output empty.
  if (int error = platform::write_all(stdout, source.data(), source.size()); error != 0) {
    kestren::write_stderr_line(std::string("Cannot write the source: ") + std::strerror(error));
    return 1;
  }
  for (const std::string& line : kestren::report_lines(from_input ? "<stdin>" : path, report))
    kestren::write_stderr_line(line);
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
