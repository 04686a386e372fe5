// kestren-src: writes the OPL source of a module on standard output.
//   kestren-src [-I DIR]... [--crlf] MODULE
// Status 0 when the whole module was rebuilt; 1 when the module cannot be
// read (the listing's message, one line on standard error); 2 when some
// code cannot be written as OPL: the source still has every procedure, that
// code as REM lines, and standard error one line per such procedure.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "output/error.h"
#include "platform/platform.h"
#include "reader/records.h"
#include "source/rebuild.h"

namespace {

const char kUsage[] = "usage: kestren-src [-I DIR]... [--crlf] MODULE\n";

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kestren-src: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 1;
}

// Writes all of `text`, going on where the output is only full for now (a
// non-blocking pipe) or a signal came; false with `error` set otherwise.
bool write_all(const std::string& text, int& error) {
  const char* data = text.data();
  size_t left = text.size();
  for (;;) {
    errno = 0;
    size_t written = left == 0 ? 0 : std::fwrite(data, 1, left, stdout);
    data += written;
    left -= written;
    if (left == 0) {
      errno = 0;
      if (std::fflush(stdout) == 0) return true;
    }
    error = errno == 0 ? EIO : errno;
    std::clearerr(stdout);
    if (error != EINTR && !platform::wait_for_output(error)) return false;
  }
}

// A name for a message line: control bytes written as \n, \xHH.
std::string printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  platform::binary_output();
  kestren::SourceOptions options;
  std::string path;
  bool have_module = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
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
      return usage("unknown option " + arg);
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
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stderr);
    return 1;
  }
  // An application's name is not in the module: the file's, as the
  // translator's default.
  try {
    options.app_name = std::filesystem::path(path).stem().string();
  } catch (const std::exception&) {
  }

  kestren::SourceReport report;
  std::string source;
  try {
    source = kestren::rebuild_source(module, options, report);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stderr);
    return 1;
  }
  int error = 0;
  if (!write_all(source, error)) {
    std::fprintf(stderr, "Cannot write the source: %s\n", std::strerror(error));
    return 1;
  }
  for (const kestren::SourceProblem& p : report.problems) {
    std::fprintf(stderr, "%s: procedure %s, code offset %u: %s\n", printable(path).c_str(),
                 printable(p.procedure).c_str(), static_cast<unsigned>(p.offset), p.reason.c_str());
  }
  return report.complete() ? 0 : 2;
}
