// Positions in the source files and the errors and warnings reported
// against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestren::tran {

// Source text as a message echoes it: at most 64 characters, then "...", so
// that a huge token gives a line of reasonable length.
std::string shortened(std::string_view text);

// A place in one of the files read: the main file is number 0, INCLUDE files
// follow in the order they were opened. Lines and columns count from 1;
// columns count characters.
struct Position {
  uint16_t file = 0;
  uint32_t line = 0;
  uint32_t column = 0;
};

// A further line of a message: another place that explains it.
struct Note {
  Position at;
  std::string message;
};

// The warnings, each with its -W name: what translates but will not do
// what was meant on the device. Warnings never change the module.
struct WarningKind {
  const char* name;
  bool on_by_default;
  const char* what;
};
inline constexpr WarningKind kWarnings[] = {
    {"call-mismatch", true,
     "a call before its PROC whose arguments the PROC does not take: it fails when it runs"},
    {"suffix", true, "a call of NAME: where the module defines NAME%:, NAME&: or NAME$: instead"},
    {"overflow", true, "an integer constant outside the range of the type it is assigned or passed to"},
    {"string-length", true, "a string constant longer than the string variable it is assigned to"},
    {"unreachable", true,
     "statements that can never run: after GOTO, RETURN, STOP or a loop without an exit"},
    {"aif", true, "APP ... ENDA names ICON, CAPTION or FLAGS, which belong to the .aif file, not written"},
    {"unconfirmed", true,
     "Series 3: a form no Series 3 module has shown (long and float variables and constants, VECTOR, "
     "gCREATEBIT), "
     "written as for ER5"},
    {"unused-local", false, "a LOCAL that is never used"},
    {"extern", false,
     "a name neither declared in its procedure nor a GLOBAL of a procedure of the module that can call it"},
};
const WarningKind* find_warning(std::string_view name);

// The errors of one translation, each with its position: in the order the
// files are read, and within a run of errors of one file in source order. The
// same message at the same place is kept once.
class Diagnostics {
 public:
  struct Entry {
    Position at;
    std::string message;
    std::vector<Note> notes;
    std::string warning;  // the -W name of a warning
  };

  // Errors kept by default; the one after them is replaced by a line that
  // says the translation stopped there, and later ones are dropped.
  static constexpr size_t kDefaultLimit = 20;
  // 0: no limit.
  void set_limit(size_t limit) { limit_ = limit; }
  // Which warnings are given: the defaults, changed by name.
  void set_warning(const std::string& name, bool on) { switches_[name] = on; }
  void set_no_warnings(bool none) { no_warnings_ = none; }
  bool warning_on(std::string_view name) const;

  void error(Position at, std::string message, std::vector<Note> notes = {});
  // Something that translates but is very likely wrong, under its -W name.
  void warning(Position at, const char* name, std::string message, std::vector<Note> notes = {});
  bool empty() const { return errors_.empty(); }
  // Drops the errors in `file`; true when there were any.
  bool remove_errors_of_file(uint16_t file);
  size_t error_count() const { return errors_.size(); }
  // True once an error past the limit was met: translation stops.
  bool full() const { return limit_ != 0 && errors_.size() > limit_; }

  // File names for the messages, indexed by Position::file, with their text
  // (for the quoted line) and where each INCLUDE file was included.
  uint16_t add_file(std::string name, std::shared_ptr<const std::string> text = nullptr,
                    Position included_at = Position{});
  // `line_end`: the byte that ends a line ('\n', or 06 in a device program
  // file's text).
  void set_file_text(uint16_t file, std::shared_ptr<const std::string> text, char line_end = '\n') {
    files_[file].text = std::move(text);
    files_[file].line_end = line_end;
  }
  size_t file_count() const { return files_.size(); }
  const std::string& file_name(uint16_t file) const { return files_[file].name; }
  // The text of the line at `at`, without its end; empty when not known.
  std::string_view line_text(Position at) const;
  // The INCLUDE statements that lead to `file`, innermost first.
  std::vector<Position> include_chain(uint16_t file) const;

  const std::vector<Entry>& errors() const { return errors_; }
  const std::vector<Entry>& warnings() const { return warnings_; }

  // "FILE:LINE:COLUMN: message", one per error; the file name and the
  // message with their control characters escaped as every message line
  // has them (output/escaped_name.h), so that a name from the source cannot
  // split the line or reach the terminal as a command.
  std::vector<std::string> lines() const;
  // "FILE:LINE:COLUMN: warning: message", one per warning.
  std::vector<std::string> warning_lines() const;

 private:
  struct File {
    std::string name;
    std::shared_ptr<const std::string> text;
    Position included_at;
    char line_end = '\n';
    mutable std::vector<size_t> line_starts;  // filled when first asked
  };
  static void add(std::vector<Entry>& list, Entry entry);
  std::vector<std::string> format(const std::vector<Entry>& list, const char* prefix) const;
  std::vector<File> files_;
  std::vector<Entry> errors_;
  std::vector<Entry> warnings_;
  size_t limit_ = kDefaultLimit;
  std::map<std::string, bool, std::less<>> switches_;
  bool no_warnings_ = false;
};

}  // namespace kestren::tran
