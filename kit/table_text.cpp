// Reading an opcode-table text row by row.
#include "kit/table_text.h"

#include <sstream>

namespace fixture {

std::vector<TableRow> table_rows(const std::string& text, bool* complete) {
  std::vector<TableRow> rows;
  std::istringstream in(text);
  TableRow row;
  while (in >> std::hex >> row.code >> row.codeext >> row.mnemonic >> std::dec >> row.kind)
    rows.push_back(row);
  if (complete != nullptr) *complete = in.eof();
  return rows;
}

}  // namespace fixture
