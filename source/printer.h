// The printer: structured nodes to source statements, one a line, indented
// by their depth in the structures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "source/structure.h"

namespace kestren::rebuild {

struct SourceLine {
  std::string text;
  int indent = 0;
  bool label = false;   // "name::"
  bool rem = false;     // a REM: nothing may follow it on its line
  bool blank = false;
};

// The statements of a body; `rem_lines` gives the listing lines of the
// instructions a Bad node covers.
void print_body(const std::vector<Node>& body, int indent, std::vector<SourceLine>& out,
                const std::function<std::vector<std::string>(const Item&)>& rem_lines);

}  // namespace kestren::rebuild
