// Field readers for the module file: little-endian integers, short strings
// (a length byte and that many bytes) and type codes.
#pragma once

#include <cstdint>

#include "objfile/stream.h"

namespace kestren {

// A type code byte: bits 0 to 6 give the value type, bit 7 marks an array.
constexpr uint8_t TYPE_ARRAY = 0x80;

inline uint8_t getbyte(InStream& stream) { return stream.next(); }

inline uint16_t get2byte(InStream& stream) {
  uint16_t low = stream.next();
  return static_cast<uint16_t>(low | stream.next() << 8);
}

inline uint32_t get4byte(InStream& stream) {
  uint32_t low = get2byte(stream);
  return low | static_cast<uint32_t>(get2byte(stream)) << 16;
}

// Reads a short string into a 256-character buffer and NUL-terminates it.
// Returns its length (all of its bytes are consumed, zero bytes included).
int getstring(InStream& stream, char* buffer);

// Reads a type code whose value type is 0 to 3 and returns it; any other
// value type throws "Error on type : XX" (the whole byte).
uint8_t gettype(InStream& stream);

// The text of a type code byte ("%", "&", "*" or "$", then "[]" for an
// array), or nullptr when its value type is not 0 to 3.
const char* type_text(uint8_t code);

}  // namespace kestren
