// kestren-tran: translates an OPL source file into a module.
//   kestren-tran [OPTION]... SOURCE        (see kHelp)
//   kestren-tran --help | --version
// Errors go to standard error as FILE:LINE:COLUMN: error: message with the
// source line, with status 1 and no output file; the module is written
// under a temporary name in OUT's folder and renamed into place when
// complete, or to standard output for -o -.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "translate/diagnostics.h"
#include "translate/messages.h"
#include "translate/translate.h"

namespace {

#ifndef KESTREN_VERSION
#define KESTREN_VERSION "1.0"
#endif

const char kUsage[] = "usage: kestren-tran [-I DIR]... [-p PATH] [-o OUT] [OPTION]... SOURCE\n";
const char kHelp[] =
    "Translates an OPL source file (EPOC32 Release 5) into a module.\n"
    "  -I DIR               look for INCLUDE files in DIR too, after the source's folder\n"
    "  -p PATH              the source path recorded in the module (default: SOURCE)\n"
    "  -o OUT               the file to write (default: SOURCE as .opo, or .app for\n"
    "                       APP); - for standard output\n"
    "  -                    as SOURCE: read standard input (then -o is needed)\n"
    "  -M                   write the INCLUDE dependencies as a make rule on standard\n"
    "                       output, and no module\n"
    "  -MD                  write them beside OUT too, as OUT with the extension .d\n"
    "  -MF FILE             write them to FILE instead\n"
    "  --charset=cp1252     read every file byte for byte (default: a file of valid\n"
    "                       UTF-8 is UTF-8)\n"
    "  --diagnostics=json   messages as one JSON object a line (default: text)\n"
    "  --max-errors=N       stop after N errors (default 20; 0: no limit)\n"
    "  -WNAME, -Wno-NAME    switch a warning on or off; -Wall: every one\n"
    "  -Werror              warnings are errors;  -w: no warnings\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "Messages are FILE:LINE:COLUMN: lines on standard error, coloured on a\n"
    "terminal unless NO_COLOR is set; after an error the status is 1 and no file\n"
    "is written.\n";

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

// The whole file, as bytes; "-" is standard input.
bool read_source(const std::string& path, std::string& text, std::string& problem) {
  errno = 0;
  bool standard_input = path == "-";
  if (standard_input) platform::binary_input();
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot open " + path + ": " + reason();
    return false;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  if (!standard_input) std::fclose(file);
  if (failed) {
    problem = "cannot read " + (standard_input ? std::string("standard input") : path) + ": " + reason();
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
  if (out == "-") {
    if (platform::is_terminal(stdout)) {
      problem = "will not write a module to a terminal (-o -): redirect standard output to a file or a pipe";
      return false;
    }
    if (int error = platform::write_all(stdout, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        error != 0) {
      problem = std::string("cannot write the module to standard output: ") + std::strerror(error);
      return false;
    }
    return true;
  }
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

// A make rule: OUT: SOURCE INCLUDE..., names escaped as make reads them.
std::string make_rule(const std::string& target, const std::string& source, const std::vector<std::string>& files) {
  auto escaped = [](const std::string& name) {
    std::string out;
    for (char c : name) {
      if (c == ' ' || c == '#' || c == '\\' || c == ':') out.push_back('\\');
      if (c == '$') out.push_back('$');
      out.push_back(c);
    }
    return out;
  };
  std::string rule = escaped(target) + ":";
  if (source != "-") rule += " " + escaped(source);
  for (const std::string& f : files) rule += " \\\n " + escaped(f);
  return rule + "\n";
}

bool write_text_file(const std::string& path, const std::string& text, std::string& problem) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    problem = "cannot write " + path + ": " + reason();
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) problem = "cannot write " + path + ": " + reason();
  return written;
}

// "--name=value": the value, or false.
bool long_option(const std::string& arg, const char* name, std::string& value) {
  std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

int run(int argc, char** argv) {
  kestren::TranslateOptions options;
  std::string out, source, depfile, value;
  bool have_source = false, make_only = false, make_beside = false, json = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&](std::string& into) {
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
    } else if (arg == "-M") {
      make_only = true;
    } else if (arg == "-MD") {
      make_beside = true;
    } else if (arg == "-MF") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage_error("-MF needs a file name");
      depfile = argv[++i];
    } else if (arg == "-w") {
      options.no_warnings = true;
    } else if (arg == "-Werror") {
      options.warnings_are_errors = true;
    } else if (arg == "-Wall") {
      for (const kestren::tran::WarningKind& w : kestren::tran::kWarnings) options.warnings[w.name] = true;
    } else if (arg.rfind("-W", 0) == 0) {
      bool on = arg.rfind("-Wno-", 0) != 0;
      std::string name = arg.substr(on ? 2 : 5);
      if (!kestren::tran::find_warning(name)) return usage_error("unknown warning " + arg + " (see --help and the manual)");
      options.warnings[name] = on;
    } else if (long_option(arg, "--max-errors", value)) {
      char* end = nullptr;
      errno = 0;
      unsigned long n = value.empty() || value[0] == '-' ? 0 : std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || value[0] == '-' || !end || *end != '\0' || errno != 0 || n > 100000000)
        return usage_error("--max-errors needs a number (0: no limit)");
      options.max_errors = static_cast<size_t>(n);
    } else if (long_option(arg, "--diagnostics", value)) {
      if (value != "json" && value != "text") return usage_error("--diagnostics is text or json");
      json = value == "json";
    } else if (long_option(arg, "--charset", value)) {
      if (value != "cp1252" && value != "auto") return usage_error("--charset is cp1252 (or auto, the default)");
      options.charset = value == "cp1252" ? kestren::TranslateOptions::Charset::Cp1252
                                          : kestren::TranslateOptions::Charset::Detect;
    } else if (arg.rfind("-I", 0) == 0) {
      std::string dir;
      if (!next(dir)) return usage_error("-I needs a folder");
      options.include_dirs.push_back(dir);
    } else if (arg.rfind("-p", 0) == 0) {
      if (!next(options.recorded_path)) return usage_error("-p needs a path");
    } else if (arg.rfind("-o", 0) == 0) {
      if (!next(out)) return usage_error("-o needs a file name");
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
  const bool from_input = source == "-";
  if (from_input && out.empty() && !make_only)
    return usage_error("a source read from standard input (-) needs -o OUT");
  if (make_beside && out == "-" && depfile.empty()) return usage_error("-MD with -o - needs -MF FILE");

  if (from_input) options.path_from_file_name = false;
  const std::string& recorded = options.recorded_path.empty() && !from_input ? source : options.recorded_path;
  if (recorded.size() > 255)
    return fail((options.recorded_path.empty() ? "the source path" : std::string("-p PATH")) + " is " +
                std::to_string(recorded.size()) + " bytes long: a module records at most 255" +
                (options.recorded_path.empty() ? " (give a shorter one with -p)" : ""));

  std::string text, problem;
  if (!read_source(source, text, problem)) return fail(problem);

  options.file_name = from_input ? "<stdin>" : source;
  kestren::TranslateResult result = kestren::translate(text, options);
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = !json && platform::is_terminal(stderr) && !(no_color && no_color[0] != '\0');
  std::string messages;
  for (const kestren::SourceMessage& m : result.messages)
    messages += json ? kestren::message_json(m) : kestren::format_message(m, colour);
  if (!messages.empty()) platform::write_all(stderr, messages.data(), messages.size());
  if (!result.ok()) return 1;

  if (out.empty())
    out = std::filesystem::path(source).replace_extension(result.application ? ".app" : ".opo").string();
  if (make_only || make_beside || !depfile.empty()) {
    std::string rule = make_rule(out, source, result.dependencies);
    std::string rule_file = depfile;
    if (rule_file.empty() && make_beside) rule_file = std::filesystem::path(out).replace_extension(".d").string();
    if (make_only && rule_file.empty()) {
      if (int error = platform::write_all(stdout, rule.data(), rule.size()); error != 0)
        return fail(std::string("cannot write the rule to standard output: ") + std::strerror(error));
    } else if (!write_text_file(rule_file, rule, problem)) {
      return fail(problem);
    }
    if (make_only) return 0;
  }
  if (!write_module(source, out, result.module, problem)) return fail(problem);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::binary_output();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}
