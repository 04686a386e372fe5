// Where a statement of a procedure's source stands and the code it
// translates to: what ties a source line to its instructions, in both
// directions (the translator reports it for the source it reads, the
// rebuilder for the source it writes).
#pragma once

#include <cstdint>

namespace kestren {

struct StatementSpan {
  uint32_t procedure = 0;   // index in the module's procedure order
  uint32_t line = 0;        // counted from 1
  uint32_t column = 0;      // of its first byte, counted from 1
  uint32_t end_column = 0;  // after its last byte
  uint16_t code_from = 0;   // its instructions: code offsets [code_from, code_to)
  uint16_t code_to = 0;
};

}  // namespace kestren
