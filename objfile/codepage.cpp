// The code page's table and the UTF-8 conversions.
#include "objfile/codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kestren {
namespace {

// 80-9F: the code page's own characters; the unassigned bytes keep their
// own number. The other bytes are their Latin-1 character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

// Picks the shortest form that holds c and encodes it without a range check. U+20AC takes three
// bytes: E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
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

// Returns the number of bytes used, or 0 if no valid sequence starts at i, which must lie inside
// the text. After a 0, c may hold a partial value or be unset.
size_t decode_utf8(std::string_view text, size_t i, char32_t& c) {
  // Past the end this reads as 0, which is no continuation byte, so a sequence cut short fails the
  // check in the loop.
  auto byte = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : 0u; };
  uint8_t b = static_cast<uint8_t>(text[i]);
  size_t length;
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    unsigned next = byte(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // Refuses values written longer than needed (E0 80 80 gives 0, below 0x800), surrogates, and
  // values past the last code point (F4 90 80 80 gives 0x110000).
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

char32_t cp1252_character(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? static_cast<char32_t>(kHigh[byte - 0x80])
                                     : static_cast<char32_t>(byte);
}

// The inverse of cp1252_character, or -1 if the code page lacks the character. Unassigned bytes
// stand in the table as themselves, so U+0081 gives 0x81, while U+0080 gives -1 because byte 80 is
// U+20AC.
int cp1252_byte(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character < 0x100)) return static_cast<int>(character);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == character) return static_cast<int>(0x80 + i);
  return -1;
}

std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: characters from 0x80 up take two or three bytes, and the string grows
  // for them.
  out.reserve(bytes.size());
  for (char b : bytes) append_utf8(out, cp1252_character(static_cast<uint8_t>(b)));
  return out;
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time, then the rest.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  // Whole words only, so no read passes the end: 13 bytes take one word here and five single steps
  // below.
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // Copied rather than read through a cast pointer, as the text may not be aligned for a
    // uint64_t. Byte order does not matter, since the mask is the same for each byte.
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    size_t length = decode_utf8(text, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Converts the one character at `at` and returns how many input bytes it used. That is at least 1
// even for invalid input, which keeps the loop in utf8_to_cp1252 moving.
size_t append_cp1252(std::string_view text, size_t at, std::string& out,
                     std::vector<Unconvertible>& unconvertible) {
  char32_t character;
  size_t length = decode_utf8(text, at, character);
  if (length == 0) {  // not UTF-8 here: the byte as it is
    out.push_back(text[at]);
    return 1;
  }
  int byte = cp1252_byte(character);
  if (byte < 0) {
    // Recorded before the '?' is appended, so the position is that of the '?' in out.
    unconvertible.push_back({out.size(), character});
    byte = '?';
  }
  out.push_back(static_cast<char>(byte));
  return length;
}

std::string utf8_to_cp1252(std::string_view text, std::vector<Unconvertible>& unconvertible) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) at += append_cp1252(text, at, out, unconvertible);
  return out;
}

std::string code_point_name(char32_t character) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Digits come out lowest first, hence the insertion at the front. The size test pads to four
  // digits: 0x41 gives U+0041, and 0x1F600 keeps its five.
  for (char32_t c = character; c != 0 || hex.size() < 4; c >>= 4) hex.insert(hex.begin(), digits[c & 15]);
  return "U+" + hex;
}

}  // namespace kestren
