// kestren-tran: translates an OPL source file into a module.
//   kestren-tran [OPTION]... SOURCE        (see kHelp)
//   kestren-tran --help | --version
// Errors go to standard error as FILE:LINE:COLUMN: error: message with the
// source line, with status 1 and no output file; the module is written
// under a temporary name in OUT's folder and renamed into place when
// complete, or to standard output for -o -, as files/output_file.h writes
// every output.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "files/output_file.h"
#include "files/read_file.h"
#include "output/escaped_name.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "translate/diagnostics.h"
#include "translate/messages.h"
#include "translate/translate.h"

namespace {

using kestren::driver::Arguments;

// The text ends on a colon because help() supplies what follows: one line for each warning, with "
// *" after those that are off by default. The explanation of the asterisk here and the mark added
// there have to stay in step.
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
    "  -Wall                every warning on\n"
    "  -Werror              warnings are errors (no module is written)\n"
    "  -w                   no warnings\n"
    "  --target=T           the translator whose module to write: er5 (the\n"
    "                       default), s3 (Series 3, translator 0x110F) or s3a\n"
    "                       (0x111F)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "Messages are FILE:LINE:COLUMN: lines on standard error, coloured on a\n"
    "terminal unless NO_COLOR is set; after an error the status is 1 and no file\n"
    "is written. The warnings, each switched on and off by name (the ones marked\n"
    "* are off unless asked for):\n";

const kestren::driver::Program kProgram{
    "kestren-tran", "usage: kestren-tran [-I DIR]... [-p PATH] [-o OUT] [OPTION]... SOURCE", kHelp};

// Returns 1 so that a caller can report and end with one `return fail(...)`. It writes no usage
// line: it serves failures that are no slip in the options' form, such as an unreadable source or
// a path too long to record.
int fail(const std::string& message) {
  std::fprintf(stderr, "kestren-tran: %s\n", message.c_str());
  return 1;
}

// A mistake on the command line: the message, then the usage line.
int usage_error(const std::string& message) { return kestren::driver::usage_error(kProgram, message); }

// --help: the usage, the options and the warnings by name.
int help() {
  // Built from kWarnings, the same table that -Wall walks, so an entry added there is listed
  // without a change here. An entry named x that is off by default gives "  -Wx, -Wno-x *".
  std::string warnings;
  for (const kestren::tran::WarningKind& w : kestren::tran::kWarnings)
    warnings += std::string("  -W") + w.name + ", -Wno-" + w.name + (w.on_by_default ? "" : " *") + "\n";
  return kestren::driver::help(kProgram, warnings);
}

// A make rule: OUT: SOURCE INCLUDE..., names escaped as make reads them.
std::string make_rule(const std::string& target, const std::string& source,
                      const std::vector<std::string>& files) {
  auto escaped = [](const std::string& name) {
    std::string out;
    for (char c : name) {
      if (c == ' ' || c == '#') out.push_back('\\');
      if (c == '$') out.push_back('$');
      out.push_back(c);
    }
    return out;
  };
  std::string rule = escaped(target) + ":";
  // A source read from standard input has no file name that make could check, so the rule then
  // lists the included files only.
  if (source != "-") rule += " " + escaped(source);
  // Each file goes on a continuation line of its own: a backslash, a newline and one space before
  // the name.
  for (const std::string& f : files) rule += " \\\n " + escaped(f);
  return rule + "\n";
}

// What the command line asks for.
struct Request {
  // Handed to translate() by run(); the other fields steer only this driver's input, messages and
  // output files.
  kestren::TranslateOptions options;
  // An empty string means "not given" for all three, which is why scan() refuses empty values for
  // -o and -MF. An `out` left empty is filled in by write_outputs().
  std::string out, source, depfile;
  bool make_only = false, make_beside = false, json = false;
};

// The command line scanned into `request`: -1, or the status to end with
// (--help, --version, a mistake).
int scan(int argc, char** argv, Request& request) {
  kestren::TranslateOptions& options = request.options;
  std::string& out = request.out;
  std::string& source = request.source;
  std::string& depfile = request.depfile;
  std::string value;
  bool have_source = false;
  // Options are taken from left to right, so a mistake ahead of --help is reported instead of the
  // help. The exact tests for -Werror and -Wall must stay ahead of the general -W prefix, which
  // would otherwise read them as warning names.
  for (Arguments args(argc, argv); args.next();) {
    const std::string& arg = args.arg();
    if (args.is("--help")) {
      return help();
    } else if (args.is("--version")) {
      return kestren::driver::version(kProgram);
    } else if (args.is("-M")) {
      request.make_only = true;
    } else if (args.is("-MD")) {
      request.make_beside = true;
    } else if (args.is("-MF")) {
      if (!args.following(depfile) || depfile.empty()) return usage_error("-MF needs a file name");
    } else if (args.is("-w")) {
      options.no_warnings = true;
    } else if (args.is("-Werror")) {
      options.warnings_are_errors = true;
    } else if (args.is("-Wall")) {
      // Sets the same entries as the named switches, so the later option wins: "-Wall -Wno-x"
      // leaves x off, "-Wno-x -Wall" leaves it on.
      for (const kestren::tran::WarningKind& w : kestren::tran::kWarnings) options.warnings[w.name] = true;
    } else if (arg.rfind("-W", 0) == 0) {
      // The prefix to cut is 2 characters for "-W" and 5 for "-Wno-": "-Wno-x" gives the name x
      // with `on` false, "-Wx" the same name with `on` true.
      bool on = arg.rfind("-Wno-", 0) != 0;
      std::string name = arg.substr(on ? 2 : 5);
      if (!kestren::tran::find_warning(name))
        return usage_error("unknown warning " + kestren::escaped_name(arg) + " (see --help and the manual)");
      options.warnings[name] = on;
    } else if (args.long_value("--max-errors", value, false)) {
      char* end = nullptr;
      // strtoul sets errno on overflow but does not clear it on success, so an old value would
      // make a good number look bad.
      errno = 0;
      // strtoul accepts a leading minus and wraps the value round, so a minus in front is turned
      // away before the call. `end` must then reach the end of the string: "20" passes, "20x"
      // stops at the x and is refused, and so is a number above 100000000.
      unsigned long n = value.empty() || value[0] == '-' ? 0 : std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || value[0] == '-' || !end || *end != '\0' || errno != 0 || n > 100000000)
        return usage_error("--max-errors needs a number (0: no limit)");
      options.max_errors = static_cast<size_t>(n);
    } else if (args.long_value("--target", value, false)) {
      options.target = kestren::find_target(value);
      if (options.target == nullptr)
        return usage_error("unknown target " + kestren::escaped_name(value) + " (er5, s3 or s3a)");
    } else if (args.long_value("--diagnostics", value, false)) {
      if (value != "json" && value != "text") return usage_error("--diagnostics is text or json");
      request.json = value == "json";
    } else if (args.long_value("--charset", value, false)) {
      if (value != "cp1252" && value != "auto")
        return usage_error("--charset is cp1252 (or auto, the default)");
      // "auto" stores Detect explicitly, so a later --charset=auto undoes an earlier
      // --charset=cp1252.
      options.charset = value == "cp1252" ? kestren::TranslateOptions::Charset::Cp1252
                                          : kestren::TranslateOptions::Charset::Detect;
    } else if (args.short_value("-I", value)) {
      if (value.empty()) return usage_error("-I needs a folder");
      options.include_dirs.push_back(value);
    } else if (args.short_value("-p", options.recorded_path)) {
      // An empty path is refused because the length check below takes an empty recorded_path to
      // mean that -p was not given.
      if (options.recorded_path.empty()) return usage_error("-p needs a path");
    } else if (args.short_value("-o", out)) {
      if (out.empty()) return usage_error("-o needs a file name");
    } else {
      // operand() gets `source` by reference, so the first name is copied beforehand for the
      // message that shows both operands.
      std::string first = source;
      switch (args.operand(source, have_source)) {
        case Arguments::Operand::Taken: break;
        case Arguments::Operand::Unknown: return usage_error("unknown option " + kestren::escaped_name(arg));
        case Arguments::Operand::Second:
          return usage_error("one SOURCE only (" + kestren::escaped_name(first) + ", " +
                             kestren::escaped_name(arg) + ")");
      }
    }
  }
  // The checks from here on concern combinations of options. They wait until the whole line is
  // scanned because the options may come in any order.
  if (!have_source) return usage_error("");
  const bool from_input = source == "-";
  if (from_input && out.empty() && !request.make_only)
    return usage_error("a source read from standard input (-) needs -o OUT");
  // The .d name is made from OUT's name, and standard output has none to offer, so the user has to
  // name the file.
  if (request.make_beside && out == "-" && depfile.empty())
    return usage_error("-MD with -o - needs -MF FILE");
  // run() calls such a source "<stdin>", which is not a path, so it must not serve as one.
  if (from_input) options.path_from_file_name = false;
  // The path whose length counts is the one from -p if given, else SOURCE as typed. For standard
  // input without -p it is empty and passes. A path of 255 bytes is accepted and one of 256
  // refused, before any file is read.
  const std::string& recorded = options.recorded_path.empty() && !from_input ? source : options.recorded_path;
  if (recorded.size() > 255)
    return fail((options.recorded_path.empty() ? "the source path" : std::string("-p PATH")) + " is " +
                std::to_string(recorded.size()) + " bytes long: a module records at most 255" +
                (options.recorded_path.empty() ? " (give a shorter one with -p)" : ""));
  // No exit status is negative, so run() can tell "carry on" from a status of 0 after --help.
  return -1;
}

// The translator's messages on standard error, as text (coloured on a
// terminal unless NO_COLOR is set) or JSON.
void write_messages(const Request& request, const kestren::TranslateResult& result) {
  // NO_COLOR set to an empty string counts as not set. JSON output is never coloured, whatever the
  // terminal.
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = !request.json && platform::is_terminal(2) && !(no_color && no_color[0] != '\0');
  std::string messages;
  for (const kestren::SourceMessage& m : result.messages)
    messages += request.json ? kestren::message_json(m) : kestren::format_message(m, colour);
  if (!messages.empty()) platform::write_all(stderr, messages.data(), messages.size());
}

// The make rule (-M, -MD, -MF) and the module, each written whole or not
// at all.
int write_outputs(Request& request, const kestren::TranslateResult& result) {
  const std::string& source = request.source;
  const bool from_input = source == "-";
  std::string& out = request.out;
  std::string problem;
  // The extension depends on whether the translation found an application, so the name cannot be
  // settled in scan(). "dir/prog.opl" gives "dir/prog.opo", or "dir/prog.app". `out` refers to the
  // request's field, so the rule's target and the module's file get the same name.
  if (out.empty())
    out = std::filesystem::path(source).replace_extension(result.application ? ".app" : ".opo").string();
  // -MF alone is enough to ask for a rule; the module is then written as well.
  if (request.make_only || request.make_beside || !request.depfile.empty()) {
    std::string rule = make_rule(out, source, result.dependencies);
    std::string rule_file = request.depfile;
    // A name from -MF takes precedence over the one -MD derives, which for "dir/prog.opo" is
    // "dir/prog.d".
    if (rule_file.empty() && request.make_beside)
      rule_file = std::filesystem::path(out).replace_extension(".d").string();
    // -M uses standard output only when neither -MF nor -MD has given a file. In the other branch
    // rule_file is never empty, since without -M one of those two brought us here. Passing the
    // source keeps the rule from replacing it.
    if (request.make_only && rule_file.empty()) {
      if (int error = platform::write_all(stdout, rule.data(), rule.size()); error != 0)
        return fail(std::string("cannot write the rule to standard output: ") + std::strerror(error));
    } else if (!kestren::write_output_file(rule_file, rule, problem, from_input ? std::string() : source)) {
      return fail(problem);
    }
    // The rule comes before the module, so if it cannot be written the run ends without a module.
    if (request.make_only) return 0;
  }
  // A view of the module's bytes, not a copy; `result` outlives the writing.
  std::string_view bytes(reinterpret_cast<const char*>(result.module.data()), result.module.size());
  if (out == "-" ? !kestren::write_standard_output(bytes, problem)
                 : !kestren::write_output_file(out, bytes, problem, from_input ? std::string() : source))
    return fail(problem);
  return 0;
}

// Read, translate, tell, write.
int run(int argc, char** argv) {
  Request request;
  if (int status = scan(argc, argv, request); status >= 0) return status;
  const bool from_input = request.source == "-";
  std::string text, problem;
  if (from_input ? !kestren::read_standard_input(text, problem)
                 : !kestren::read_whole_file(request.source, text, kestren::FileKinds::any, problem))
    return fail(problem);
  request.options.file_name = from_input ? "<stdin>" : request.source;
  kestren::TranslateResult result = kestren::translate(text, request.options);
  // Messages go out before the result is tested, so the warnings of a successful translation are
  // shown too.
  write_messages(request, result);
  // Returning here keeps the outputs of an earlier run as they are: after an error neither the
  // module nor the make rule is touched.
  if (!result.ok()) return 1;
  return write_outputs(request, result);
}

}  // namespace

int main(int argc, char** argv) {
  return kestren::driver::program_main(argc, argv, run, "kestren-tran: out of memory");
}
