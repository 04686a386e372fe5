// The printer: structured nodes to source statements, one a line, indented
// by their depth in the structures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "procedure/statement_span.h"
#include "source/structure.h"

namespace kestren::rebuild {

struct SourceLine {
  std::string text;
  int indent = 0;
  bool label = false;  // "name::"
  bool rem = false;    // a REM: nothing may follow it on its line
  bool blank = false;
  // The code of its statements: columns counted from 0 in `text`, line and
  // procedure filled in when the lines are laid out.
  std::vector<StatementSpan> code;
};

// A line of text with the code [from, to) behind all of it (none when the
// range is empty).
SourceLine code_line(std::string text, int indent, uint16_t from, uint16_t to);

// The statements of a body; `rem_lines` gives the listing lines of the
// instructions a Bad node covers.
void print_body(const std::vector<Node>& body, int indent, std::vector<SourceLine>& out,
                const std::function<std::vector<std::string>(const Item&)>& rem_lines);

}  // namespace kestren::rebuild
