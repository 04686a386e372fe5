// Windows-1252 and UTF-8.
#include "progfile/codepage.h"

namespace kestren {
namespace {

// Bytes 80 to 9F. The code page's unassigned bytes keep their own number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

// Maps Windows-1252 bytes to characters and back through one 32-entry table, and encodes and
// decodes UTF-8 one character at a time. Outside 80 to 9F a byte and its character share one
// number, so just that range needs the table. The check of a whole text rests on the
// single-character decoder, whose 0 means that no valid character stands there.
char32_t cp1252_character(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
  return byte;
}

bool cp1252_byte(char32_t character, uint8_t& byte) {
  // U+0080 to U+009F are kept out of this shortcut because their numbers can differ from their
  // bytes: byte 80 is U+20AC, so U+0080 falls through the table to false, while U+0081 is found
  // there.
  if (character < 0x80 || (character >= 0xA0 && character < 0x100)) {
    byte = static_cast<uint8_t>(character);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i)
    if (kHigh[i] == character) {
      byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC comes out as E2 82 AC: its top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t utf8_character(std::string_view text, size_t at, char32_t& character) {
  if (at >= text.size()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned lead = byte(at);
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  size_t length;
  char32_t value, least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // `at` is below the size here, so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // `least` refuses overlong forms: C0 80 decodes to 0, below 80. A failed call leaves `character`
  // alone.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  character = value;
  return length;
}

bool is_utf8(std::string_view text) {
  char32_t c;
  for (size_t at = 0; at < text.size();) {
    size_t length = utf8_character(text, at, c);
    // A length of 0 must end the loop, since `at` would stop moving.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace kestren
