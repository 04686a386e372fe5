// Operand kinds: how many bytes each reads and how it prints them.
#include "procedure/operand.h"

#include <cstdio>
#include <cstring>

#include "objfile/fields.h"
#include "output/listing.h"
#include "procedure/reftable.h"

namespace {

// Letters (logical files): the character 65 + byte, modulo 256, written as it
// is even when it is not printable.
char letter(uint8_t byte) { return static_cast<char>(static_cast<uint8_t>(65 + byte)); }

// Branch targets: the instruction's own offset plus a signed displacement, at
// full width, so they may fall below 0 or above 65535.
void put_target(uint16_t current, uint16_t displacement) {
  out.dec(static_cast<int64_t>(current) + static_cast<int16_t>(displacement));
  out.ch('\n');
}

}  // namespace

// An IEEE 754 double, little-endian: the low word holds the low 32 bits of the
// fraction; the high word the sign (bit 31), the biased exponent (bits 20 to
// 30) and the high 20 bits of the fraction.
void put_float_text(uint32_t low, uint32_t high) {
  unsigned exponent = (high >> 20) & 0x7FF;
  bool fraction = (high & 0xFFFFF) != 0 || low != 0;
  if (exponent == 0x7FF) {
    out.put(fraction ? "NaN\n" : "Inf\n");
    return;
  }
  if (exponent == 0 && !fraction) {
    out.put("Zero\n");
    return;
  }
  uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  // Fixed-point notation prints every integer digit: up to 309 of them.
  char text[400];
  int length = std::snprintf(text, sizeof text, "%f\n", value);
  out.put(text, static_cast<size_t>(length));
}

uint64_t seekoplparam(InStream& stream, uint8_t kind, uint16_t current) {
  switch (kind) {
    case OPK_NONE:
      out.ch('\n');
      return 0;
    case OPK_STACK_REF: {
      uint16_t value = get2byte(stream);
      out.hex(value, 4);
      out.put(" -> ", 4);
      find_ref(value);
      return 2;
    }
    case OPK_LONG:
      out.hex(get4byte(stream), 8);
      out.ch('\n');
      return 4;
    case OPK_FLOAT: {
      uint32_t low = get4byte(stream);
      uint32_t high = get4byte(stream);
      out.hex(low, 8);
      out.ch(',');
      out.hex(high, 8);
      out.put(" ->", 3);
      put_float_text(low, high);
      return 8;
    }
    case OPK_STRING: {
      char text[256];
      int length = getstring(stream, text);
      out.ch('\'');
      out.put(text);
      out.put("'\n", 2);
      return static_cast<uint64_t>(length) + 1;
    }
    case OPK_BYTE:
      out.hex(getbyte(stream), 4);
      out.ch('\n');
      return 1;
    case OPK_WORD:
    case OPK_WORD_ALT:
      out.hex(get2byte(stream), 4);
      out.ch('\n');
      return 2;
    case OPK_BRANCH:
      put_target(current, get2byte(stream));
      return 2;
    case OPK_ONOFF:
      out.put(getbyte(stream) == 0 ? "Off\n" : "On\n");
      return 1;
    case OPK_NAME_LIST: {
      // Logical file letter, then (type byte, name) pairs ended by a type
      // byte of 0xFF with no name after it.
      out.ch(letter(getbyte(stream)));
      uint64_t size = 1;
      for (;;) {
        uint8_t type = getbyte(stream);
        ++size;
        if (type == 0xFF) break;
        char name[256];
        int length = getstring(stream, name);
        size += static_cast<uint64_t>(length) + 1;
        out.hex(type, 2);
        out.ch(' ');
        out.put(name);
        out.ch(' ');
      }
      out.ch('\n');
      return size;
    }
    case OPK_JUMP_TABLE: {
      unsigned count = getbyte(stream);
      out.ch(' ');
      out.hex(count, 2);
      out.ch('\n');
      for (unsigned i = 0; i < count; ++i) {
        out.put("\t\t\t\t\t", 5);
        put_target(current, get2byte(stream));
      }
      return 1 + 2 * static_cast<uint64_t>(count);
    }
    case OPK_LETTER:
      out.ch(letter(getbyte(stream)));
      out.ch('\n');
      return 1;
    case OPK_OPX_FUNCTION: {
      unsigned opx = getbyte(stream);
      out.put("OPX ");
      out.hex(opx, 4);
      out.put(" FNCT ");
      out.hex(get2byte(stream), 4);
      out.ch('\n');
      return 3;
    }
    default:
      fatal("Error on parameter %d\n", kind);
  }
}
