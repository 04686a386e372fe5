// kestren-tran: translates an OPL source file into a module.
//   kestren-tran [-I DIR]... [-p PATH] [-o OUT] SOURCE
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

int fail(const std::string& message) {
  std::fprintf(stderr, "kestren-tran: %s\n", message.c_str());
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

// Writes `bytes` to a new file beside `out`, then renames it to `out`.
bool write_module(const std::string& out, const std::vector<uint8_t>& bytes, std::string& problem) {
  namespace fs = std::filesystem;
  fs::path target(out);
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
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  errno = 0;
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    problem = "cannot write " + out + ": " + reason();
    std::remove(temporary.c_str());
    return false;
  }
  errno = 0;
  if (!platform::replace_file(temporary, out)) {
    problem = "cannot write " + out + ": " + reason();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  kestren::TranslateOptions options;
  std::string out, source;
  bool have_source = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (arg.size() > 2) {
        into = arg.substr(2);
        return true;
      }
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg.rfind("-I", 0) == 0) {
      std::string dir;
      if (!value(dir)) return fail("-I needs a folder\n" + std::string(kUsage));
      options.include_dirs.push_back(dir);
    } else if (arg.rfind("-p", 0) == 0) {
      if (!value(options.recorded_path)) return fail("-p needs a path\n" + std::string(kUsage));
    } else if (arg.rfind("-o", 0) == 0) {
      if (!value(out)) return fail("-o needs a file name\n" + std::string(kUsage));
    } else if (arg == "--" && i + 1 == argc - 1 && !have_source) {
      source = argv[++i];
      have_source = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fputs(("kestren-tran: unknown option " + arg + "\n").c_str(), stderr);
      std::fputs(kUsage, stderr);
      return 1;
    } else if (!have_source) {
      source = arg;
      have_source = true;
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (!have_source) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  std::string text, problem;
  if (!read_source(source, text, problem)) return fail(problem);

  options.file_name = source;
  kestren::TranslateResult result = kestren::translate(text, options);
  if (!result.ok()) {
    for (const std::string& line : result.errors) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  if (out.empty())
    out = std::filesystem::path(source).replace_extension(result.application ? ".app" : ".opo").string();
  if (!write_module(out, result.module, problem)) return fail(problem);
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
