// The rows of an opcode-table text, for checks and generators that need to
// know what a table lists.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct TableRow {
  unsigned code = 0, codeext = 0;
  std::string mnemonic;
  unsigned kind = 0;
};

// The complete rows of a table text, in order, up to the first row that is
// not four fields (hexadecimal code and extension, mnemonic, decimal kind).
// `complete` tells whether that was the end of the text.
std::vector<TableRow> table_rows(const std::string& text, bool* complete = nullptr);

}  // namespace fixture
