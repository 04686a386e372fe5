// Positions in the source files and the errors reported against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestren::tran {

// Source text as a message echoes it: at most 64 characters, then "...", so
// that a huge token gives a line of reasonable length.
std::string shortened(std::string_view text);

// A place in one of the files read: the main file is number 0, INCLUDE files
// follow in the order they were opened. Lines and columns count from 1.
struct Position {
  uint16_t file = 0;
  uint32_t line = 0;
  uint32_t column = 0;
};

// The errors of one translation, each with its position: in the order the
// files are read, and within a run of errors of one file in source order. The
// same message at the same place is kept once.
class Diagnostics {
 public:
  // Errors kept; the one after them is replaced by a line that says the
  // translation stopped there, and later ones are dropped.
  static constexpr size_t kLimit = 20;

  void error(Position at, std::string message);
  // Something that translates but is very likely wrong; never changes the
  // module. Kept apart from the errors, in the same order.
  void warning(Position at, std::string message);
  bool empty() const { return errors_.empty(); }
  // True once an error past the limit was met: translation stops.
  bool full() const { return errors_.size() > kLimit; }

  // File names for the messages, indexed by Position::file.
  uint16_t add_file(std::string name);
  size_t file_count() const { return files_.size(); }
  const std::string& file_name(uint16_t file) const { return files_[file]; }

  // "FILE:LINE:COLUMN: message", one per error; the file name and the
  // message with their control characters escaped as every message line
  // has them (output/escaped_name.h), so that a name from the source cannot
  // split the line or reach the terminal as a command.
  std::vector<std::string> lines() const;
  // "FILE:LINE:COLUMN: warning: message", one per warning.
  std::vector<std::string> warning_lines() const;

 private:
  struct Entry {
    Position at;
    std::string message;
  };
  static void add(std::vector<Entry>& list, Position at, std::string message);
  std::vector<std::string> format(const std::vector<Entry>& list, const char* prefix) const;
  std::vector<std::string> files_;
  std::vector<Entry> errors_;
  std::vector<Entry> warnings_;
};

}  // namespace kestren::tran
