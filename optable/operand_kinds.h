// The operand kinds: what follows an opcode in the code, as the opcode
// table's fourth field numbers them. The operand decoder and encoder
// (procedure/) read and write each kind; the per-opcode rows
// (opsource.h) carry one.
#pragma once

#include <cstdint>

namespace kestren {

enum : uint8_t {
  OPK_NONE = 0,
  OPK_STACK_REF = 1,
  OPK_LONG = 2,
  OPK_FLOAT = 3,
  OPK_STRING = 4,
  OPK_BYTE = 5,
  OPK_WORD = 6,
  OPK_BRANCH = 7,
  OPK_ONOFF = 8,
  OPK_WORD_ALT = 9,
  OPK_NAME_LIST = 10,
  OPK_JUMP_TABLE = 11,
  OPK_LETTER = 12,
  OPK_OPX_FUNCTION = 13,
  OPK_JUMP_TABLE16 = 14,
};

// The highest kind a table may give.
inline constexpr uint8_t OPK_LAST = OPK_JUMP_TABLE16;

}  // namespace kestren
