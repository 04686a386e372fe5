// kestren-tran: translates an OPL source file into a module.
//   kestren-tran [-I DIR]... [-p PATH] [-o OUT] SOURCE
//   kestren-tran --help | --version
// Errors go to standard error as FILE:LINE:COLUMN: message, with status 1
// and no output file; the module is written under a temporary name in OUT's
// folder and renamed into place when complete.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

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

std::string reason() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

// The whole file, as bytes.
bool read_source(const std::string& path, std::string& text, std::string& problem) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot open " + path + ": " + reason();
    return false;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    problem = "cannot read " + path + ": " + reason();
    return false;
  }
  return true;
}

// Writes the bytes to an open file and closes it; false with the problem
// set when either fails.
bool write_and_close(std::FILE* file, const std::string& out, const std::vector<uint8_t>& bytes,
                     std::string& problem) {
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  errno = 0;
  if (std::fclose(file) != 0) written = false;
  if (!written) problem = "cannot write " + out + ": " + reason();
  return written;
}

// Writes `bytes` to a new file beside `target`, then renames it to `target`.
bool replace_with(const std::filesystem::path& target, const std::string& out, const std::vector<uint8_t>& bytes,
                  std::string& problem) {
  namespace fs = std::filesystem;
  fs::path folder = target.parent_path();
  std::string base = target.filename().string();
  std::FILE* file = nullptr;
  std::string temporary;
  for (unsigned attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary = (folder / ("." + base + ".tmp" + std::to_string(attempt))).string();
    errno = 0;
    file = platform::create_new_file(temporary);
    if (!file && errno != EEXIST) break;
  }
  if (!file) {
    problem = "cannot create a file in the folder of " + out + ": " + reason();
    return false;
  }
  if (!write_and_close(file, out, bytes, problem)) {
    std::remove(temporary.c_str());
    return false;
  }
  errno = 0;
  if (!platform::replace_file(temporary, target.string())) {
    problem = "cannot write " + out + ": " + reason();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// Writes the module to `out`. A regular file (or a new name) is replaced in
// one step, through a link to the file it names; something else that exists
// (a device, a pipe) is written to as it is; a folder or the source file
// itself is refused.
bool write_module(const std::string& source, const std::string& out, const std::vector<uint8_t>& bytes,
                  std::string& problem) {
  namespace fs = std::filesystem;
  fs::path target(out);
  std::error_code ec;
  fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return replace_with(target, out, bytes, problem);
  if (fs::is_directory(status)) {
    problem = "cannot write " + out + ": it is a folder";
    return false;
  }
  if (fs::equivalent(fs::path(source), target, ec)) {
    problem = "cannot write " + out + ": it is the source file";
    return false;
  }
  if (fs::is_regular_file(status)) {
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
      fs::path linked = fs::canonical(target, ec);
      if (!ec) target = linked;
    }
    return replace_with(target, out, bytes, problem);
  }
  errno = 0;
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) {
    problem = "cannot write " + out + ": " + reason();
    return false;
  }
  return write_and_close(file, out, bytes, problem);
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
      return usage_error("unknown option " + arg);
    } else if (!have_source) {
      source = arg;
      have_source = true;
    } else {
      return usage_error("one SOURCE only (" + source + ", " + arg + ")");
    }
  }
  if (!have_source) return usage_error("");

  const std::string& recorded = options.recorded_path.empty() ? source : options.recorded_path;
  if (recorded.size() > 255)
    return fail((options.recorded_path.empty() ? "the source path" : std::string("-p PATH")) + " is " +
                std::to_string(recorded.size()) + " bytes long: a module records at most 255" +
                (options.recorded_path.empty() ? " (give a shorter one with -p)" : ""));

  std::string text, problem;
  if (!read_source(source, text, problem)) return fail(problem);

  options.file_name = source;
  kestren::TranslateResult result = kestren::translate(text, options);
  if (!result.ok()) {
    for (const std::string& line : result.errors) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  for (const std::string& line : result.warnings) std::fprintf(stderr, "%s\n", line.c_str());
  if (out.empty())
    out = std::filesystem::path(source).replace_extension(result.application ? ".app" : ".opo").string();
  if (!write_module(source, out, result.module, problem)) return fail(problem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::binary_output();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}
