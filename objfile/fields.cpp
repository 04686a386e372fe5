// Short strings and type codes.
#include "objfile/fields.h"

#include <cstring>

#include "output/listing.h"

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
  return texts[(code & TYPE_ARRAY) ? 1 : 0][value_type];
}

void gettype(InStream& stream, char* buffer) {
  uint8_t code = getbyte(stream);
  const char* text = type_text(code);
  if (text == nullptr) fatal("Error on type : %x\n", code);
  std::strcpy(buffer, text);
}
