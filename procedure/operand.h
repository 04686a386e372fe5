// The operand decoder: reads the operand that follows an opcode according to
// its operand kind and hands it to the consumer, which ends the line.
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/fields.h"
#include "optable/operand_kinds.h"
#include "output/error.h"

namespace kestren {

// Reads one operand of this kind for the instruction at code offset
// `current` and hands it to the consumer; returns the number of bytes it
// took. A kind above 14 throws "Error on parameter N".
//
// The consumer (the listing printer, the instruction records builder) has
// one member per thing read, called as soon as it has been read:
//   operand_none(), stack_ref(v), long_value(v), float_value(low, high),
//   string_value(text), byte_value(v), word_value(v), branch(current, d),
//   on_off(byte), name_list_letter(byte), name_list_field(type, name),
//   name_list_end(), jump_count(k), jump_entry() (before a displacement is
//   read), jump_target(current, d), letter(byte), opx_number(byte) and
//   opx_function(v). Displacements d are passed as stored (16 bits); the
//   target is current + (int16_t)d at full width.
template <class Consumer>
uint64_t seekoplparam(InStream& stream, uint8_t kind, uint16_t current, Consumer& consumer) {
  switch (kind) {
    case OPK_NONE: consumer.operand_none(); return 0;
    case OPK_STACK_REF: consumer.stack_ref(get2byte(stream)); return 2;
    case OPK_LONG: consumer.long_value(get4byte(stream)); return 4;
    case OPK_FLOAT: {
      uint32_t low = get4byte(stream);
      uint32_t high = get4byte(stream);
      consumer.float_value(low, high);
      return 8;
    }
    case OPK_STRING: {
      char text[256];
      int length = getstring(stream, text);
      consumer.string_value(std::string_view(text, static_cast<size_t>(length)));
      return static_cast<uint64_t>(length) + 1;
    }
    case OPK_BYTE: consumer.byte_value(getbyte(stream)); return 1;
    case OPK_WORD:
    case OPK_WORD_ALT: consumer.word_value(get2byte(stream)); return 2;
    case OPK_BRANCH: consumer.branch(current, get2byte(stream)); return 2;
    case OPK_ONOFF: consumer.on_off(getbyte(stream)); return 1;
    case OPK_NAME_LIST: {
      // Logical file letter, then (type byte, name) pairs ended by a type
      // byte of 0xFF with no name after it.
      consumer.name_list_letter(getbyte(stream));
      uint64_t size = 1;
      for (;;) {
        uint8_t type = getbyte(stream);
        ++size;
        if (type == 0xFF) break;
        char name[256];
        int length = getstring(stream, name);
        size += static_cast<uint64_t>(length) + 1;
        consumer.name_list_field(type, std::string_view(name, static_cast<size_t>(length)));
      }
      consumer.name_list_end();
      return size;
    }
    case OPK_JUMP_TABLE:
    case OPK_JUMP_TABLE16: {
      // A count (one byte, or two for the 16-bit kind), then that many
      // displacements.
      bool wide = kind == OPK_JUMP_TABLE16;
      unsigned count = wide ? get2byte(stream) : getbyte(stream);
      consumer.jump_count(count);
      for (unsigned i = 0; i < count; ++i) {
        consumer.jump_entry();
        consumer.jump_target(current, get2byte(stream));
      }
      return (wide ? 2 : 1) + 2 * static_cast<uint64_t>(count);
    }
    case OPK_LETTER: consumer.letter(getbyte(stream)); return 1;
    case OPK_OPX_FUNCTION:
      consumer.opx_number(getbyte(stream));
      consumer.opx_function(get2byte(stream));
      return 3;
    default: fail("Error on parameter %d", kind);
  }
}

}  // namespace kestren
