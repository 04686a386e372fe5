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

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "files/read_file.h"
#include "output/console.h"
#include "output/error.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "progfile/program_text.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "verify/checked_source.h"

namespace {

using kestren::driver::Arguments;

const kestren::driver::Program kProgram{
    "kestren-src",
    "usage: kestren-src [-I DIR]... [--crlf] [--charset=cp1252] [--app-name NAME] [--free-layout] "
    "[--names FILE | --names-template] MODULE",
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
    "error each); 1: fatal (one line says why, and nothing is written).\n"};

int usage(const std::string& problem) { return kestren::driver::usage_error(kProgram, problem); }

// The bytes of a regular file, or none.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return bytes;
  std::ifstream in(path, std::ios::binary);
  if (!in) return bytes;
  // Room for the size the file has, so that the bytes are held once over.
  uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size <= bytes.max_size()) bytes.reserve(static_cast<size_t>(size));
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) bytes.clear();
  return bytes;
}

// The mistakes of a names file, "FILE:LINE: error: message" each; status 1
// and no source.
int renaming_errors(const std::string& file, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) {
    size_t colon = e.find(':');
    kestren::write_stderr_line(kestren::escaped_name(file) + ":" + e.substr(0, colon) +
                               ": error:" + e.substr(colon + 1));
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

// What the command line asks for.
struct Request {
  kestren::SourceOptions options;
  std::string path, app_name, names_path;
  bool names_template = false;
};

// The command line scanned into `request`: -1, or the status to end with
// (--help, --version, a mistake).
int scan(int argc, char** argv, Request& request) {
  kestren::SourceOptions& options = request.options;
  bool have_module = false;
  std::string value;
  for (Arguments args(argc, argv); args.next();) {
    if (args.alone() && args.is("--help")) return kestren::driver::help(kProgram);
    if (args.alone() && args.is("--version")) return kestren::driver::version(kProgram);
    if (args.short_value("-I", value)) {
      if (value.empty()) return usage("-I needs a folder");
      options.include_dirs.push_back(value);
    } else if (args.is("--crlf")) {
      options.crlf = true;
    } else if (args.is("--free-layout")) {
      options.free_layout = true;
    } else if (args.is("--charset=cp1252")) {
      options.cp1252 = true;
    } else if (args.is("--charset=auto") || args.is("--charset=utf-8")) {
      options.cp1252 = false;
    } else if (args.long_value("--app-name", request.app_name, true)) {
      if (request.app_name.empty()) return usage("--app-name needs a name");
    } else if (args.long_value("--names", request.names_path, true)) {
      if (request.names_path.empty()) return usage("--names needs a file");
    } else if (args.is("--names-template")) {
      request.names_template = true;
    } else {
      switch (args.operand(request.path, have_module)) {
        case Arguments::Operand::Taken: break;
        case Arguments::Operand::Unknown: return usage("unknown option " + kestren::escaped_name(args.arg()));
        case Arguments::Operand::Second: return usage("one module at a time");
      }
    }
  }
  if (!have_module) return usage("");
  if (request.names_template && !request.names_path.empty())
    return usage("--names and --names-template do not go together");
  return -1;
}

// The names file, read before the module so that a mistake in it is told
// before any work is done: -1, or status 1 after its message.
int read_renaming(const std::string& path, kestren::rebuild::Renaming& renaming) {
  std::string text, problem;
  if (!kestren::read_whole_file(path, text, kestren::FileKinds::any, problem)) {
    kestren::write_stderr_line("kestren-src: " + problem);
    return 1;
  }
  std::vector<std::string> errors;
  renaming = kestren::rebuild::parse_renaming(text, errors);
  if (!errors.empty()) return renaming_errors(path, errors);
  return -1;
}

// The module, its file read once: the records from the bytes, which are
// kept for what the records do not hold. A file that is not a regular one
// (a named pipe) is read through the module reader and its bytes are not
// compared; standard input is read whole. -1, or status 1 after the
// message (the reader's, or what the file is when it is a device program
// file or a source text).
int read_input(const std::string& path, kestren::Module& module, std::vector<uint8_t>& bytes) {
  const bool from_input = path == "-";
  try {
    if (from_input) {
      std::string problem, text;
      if (!kestren::read_standard_input(text, problem)) {
        kestren::write_stderr_line(problem);
        return 1;
      }
      bytes.assign(text.begin(), text.end());
      module = kestren::read_module(std::span<const uint8_t>(bytes), "<stdin>");
    } else {
      bytes = file_bytes(path);
      module = bytes.empty() ? kestren::read_module(path)
                             : kestren::read_module(std::span<const uint8_t>(bytes), path);
    }
  } catch (const kestren::Error& e) {
    const std::string_view held(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const kestren::FileKind kind = kestren::file_kind(held);
    if (!bytes.empty() && (kind == kestren::FileKind::DeviceProgram || kind == kestren::FileKind::Text)) {
      kestren::write_stderr_line((from_input ? std::string("<stdin>") : kestren::escaped_name(path)) + ": " +
                                 kestren::what_file_is(held));
    } else {
      kestren::write_stderr_line(e.what());
    }
    return 1;
  }
  return -1;
}

// An application's name is not in the module: --app-name, else the file's,
// as the translator's default, else App.
std::string app_name(const Request& request) {
  if (!request.app_name.empty()) return request.app_name;
  if (request.path != "-") {
    try {
      return std::filesystem::path(request.path).stem().string();
    } catch (const std::exception&) {
    }
  }
  return request.options.app_name;
}

// Read, rebuild and check, then write: nothing is written before the whole
// source is there and proved (verify/checked_source.h), so that a run that
// fails leaves standard output empty.
int run(int argc, char** argv) {
  Request request;
  if (int status = scan(argc, argv, request); status >= 0) return status;
  kestren::SourceOptions& options = request.options;
  kestren::rebuild::Renaming renaming;
  if (!request.names_path.empty()) {
    if (int status = read_renaming(request.names_path, renaming); status >= 0) return status;
    options.renaming = &renaming;
  }
  kestren::Module module;
  std::vector<uint8_t> bytes;
  if (int status = read_input(request.path, module, bytes); status >= 0) return status;
  options.app_name = app_name(request);
  options.file = bytes;

  kestren::CheckedSource checked = kestren::checked_source(module, options);
  kestren::SourceReport& report = checked.report;
  std::string& source = checked.text;
  if (!report.renaming_errors.empty()) return renaming_errors(request.names_path, report.renaming_errors);
  if (request.names_template) source = names_file(request.path, report.made_up);
  if (int error = platform::write_all(stdout, source.data(), source.size()); error != 0) {
    kestren::write_stderr_line(std::string("Cannot write the source: ") + std::strerror(error));
    return 1;
  }
  for (const std::string& line :
       kestren::report_lines(request.path == "-" ? "<stdin>" : request.path, report))
    kestren::write_stderr_line(line);
  return report.status();
}

}  // namespace

int main(int argc, char** argv) { return kestren::driver::program_main(argc, argv, run, "Out of memory"); }
