// Short strings and type codes.
#include "objfile/fields.h"

#include "output/error.h"

namespace kestren {

// Decodes length-prefixed strings and one-byte type codes from the stream; gettype accepts a code
// exactly when type_text has a text for it.
int getstring(InStream& stream, char* buffer) {
  int length = getbyte(stream);
  for (int i = 0; i < length; ++i) buffer[i] = static_cast<char>(getbyte(stream));
  buffer[length] = '\0';
  return length;
}

const char* type_text(uint8_t code) {
  static const char* const texts[2][4] = {{"%", "&", "*", "$"}, {"%[]", "&[]", "*[]", "$[]"}};
  unsigned value_type = code & 0x7Fu;
  if (value_type > 3) return nullptr;
  // For example, 0x82 has value type 2 and the array bit, giving "*[]".
  return texts[(code & TYPE_ARRAY) ? 1 : 0][value_type];
}

uint8_t gettype(InStream& stream) {
  uint8_t code = getbyte(stream);
  if (type_text(code) == nullptr) fail("Error on type : %x", code);
  return code;
}

}  // namespace kestren
