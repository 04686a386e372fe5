// The operand decoder: reads the operand that follows an opcode according to
// its operand kind, prints it and ends the line.
#pragma once

#include <cstdint>

#include "objfile/stream.h"

// Operand kinds, as named by the opcode table's fourth field.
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
};

// Reads and prints one operand of this kind for the instruction at code
// offset `current`; returns the number of bytes it took. A kind above 13 is
// fatal.
uint64_t seekoplparam(InStream& stream, uint8_t kind, uint16_t current);

// Writes the value text of an 8-byte floating-point operand given as its two
// 32-bit words (low word first): "Inf", "NaN", "Zero" or "%f", and a line end.
void put_float_text(uint32_t low, uint32_t high);
