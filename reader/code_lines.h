// The listing lines of some instructions of a procedure record, for a
// program that shows code it cannot do more with as the listing shows it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objfile/module.h"
#include "optable/optable.h"

namespace kestren {

// The listing lines of the instructions of a procedure whose code offsets
// lie in [from, to), as the listing shows them, frame-offset labels
// included. The code is decoded from its first byte, as the listing does;
// an instruction cut short by the end of the code bytes (or by an operand
// kind the table cannot have) is listed as far as it was read and its line
// ended.
std::string list_code(const Procedure& procedure, const OpTable& table, uint32_t from = 0,
                      uint32_t to = UINT32_MAX);

// The same from one decoding of the whole code, for a program that shows
// many ranges of one procedure: each range then costs its own lines, not a
// decoding from the first byte.
class CodeListing {
 public:
  CodeListing(const Procedure& procedure, const OpTable& table);
  // The lines of the instructions whose code offsets lie in [from, to).
  std::string lines(uint32_t from = 0, uint32_t to = UINT32_MAX) const;

 private:
  std::string text_;
  // Each instruction's code offset and where its lines begin in text_.
  std::vector<std::pair<uint32_t, size_t>> starts_;
};

}  // namespace kestren
