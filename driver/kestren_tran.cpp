// kestren-tran: translates an OPL source file into a module.
//   kestren-tran [-I DIR]... [-p PATH] [-o OUT] SOURCE
//   kestren-tran --help | --version
// Errors go to standard error as FILE:LINE:COLUMN: message, with status 1
// and no output file; the module is written as files/output_file.h writes
// every output.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "files/read_file.h"
#include "output/escaped_name.h"
#include "platform/platform.h"
#include "translate/translate.h"

namespace {

const char kUsage[] = "usage: kestren-tran [-I DIR]... [-p PATH] [-o OUT] SOURCE\n";
const char kHelp[] =
    "Translates an OPL source file (EPOC32 Release 5) into a module.\n"
    "  -I DIR     look for INCLUDE files in DIR too, after the source's folder\n"
    "  -p PATH    the source path recorded in the module (default: SOURCE)\n"
    "  -o OUT     the file to write (default: SOURCE as .opo, or .app for APP)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Errors and warnings are FILE:LINE:COLUMN: lines on standard error; after an\n"
    "error the status is 1 and no file is written.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "kestren-tran: %s\n", message.c_str());
  return 1;
}

// A mistake on the command line: the message, then the usage line.
int usage_error(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "kestren-tran: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 1;
}

int run(int argc, char** argv) {
  kestren::TranslateOptions options;
  std::string out, source;
  bool have_source = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (arg.size() > 2)
        into = arg.substr(2);
      else if (i + 1 < argc)
        into = argv[++i];
      else
        return false;
      return !into.empty();
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--version") {
      std::fputs("kestren-tran " KESTREN_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg.rfind("-I", 0) == 0) {
      std::string dir;
      if (!value(dir)) return usage_error("-I needs a folder");
      options.include_dirs.push_back(dir);
    } else if (arg.rfind("-p", 0) == 0) {
      if (!value(options.recorded_path)) return usage_error("-p needs a path");
    } else if (arg.rfind("-o", 0) == 0) {
      if (!value(out)) return usage_error("-o needs a file name");
    } else if (arg == "--" && i + 1 == argc - 1 && !have_source) {
      source = argv[++i];
      have_source = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + kestren::escaped_name(arg));
    } else if (!have_source) {
      source = arg;
      have_source = true;
    } else {
      return usage_error("one SOURCE only (" + kestren::escaped_name(source) + ", " + kestren::escaped_name(arg) + ")");
    }
  }
  if (!have_source) return usage_error("");

  const std::string& recorded = options.recorded_path.empty() ? source : options.recorded_path;
  if (recorded.size() > 255)
    return fail((options.recorded_path.empty() ? "the source path" : std::string("-p PATH")) + " is " +
                std::to_string(recorded.size()) + " bytes long: a module records at most 255" +
                (options.recorded_path.empty() ? " (give a shorter one with -p)" : ""));

  std::string text, problem;
  if (!kestren::read_whole_file(source, text, kestren::FileKinds::any, problem)) return fail(problem);

  options.file_name = source;
  kestren::TranslateResult result = kestren::translate(text, options);
  if (!result.ok()) {
    for (const std::string& line : result.errors) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  for (const std::string& line : result.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  if (out.empty())
    out = std::filesystem::path(source).replace_extension(result.application ? ".app" : ".opo").string();
  std::string_view bytes(reinterpret_cast<const char*>(result.module.data()), result.module.size());
  if (!kestren::write_output_file(out, bytes, problem, source)) return fail(problem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become
  // the module file or the source.
  platform::hold_standard_descriptors();
  platform::binary_output();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}
