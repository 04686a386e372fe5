// The device's code page (1252) and UTF-8. The strings of a module, and the
// text of an OPL source as the device keeps it, are code page 1252 bytes;
// sources on other computers are mostly UTF-8. The table maps the 256 bytes
// one to one onto characters: the five bytes the code page leaves unassigned
// (81 8D 8F 90 9D) stand for the control characters of the same number, so
// that any bytes go to UTF-8 and back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestren {

// The character of a byte.
char32_t cp1252_character(uint8_t byte);
// The byte of a character, or -1 when the code page has no form of it.
int cp1252_byte(char32_t character);

// Every byte written as the UTF-8 form of its character.
std::string cp1252_to_utf8(std::string_view bytes);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);
// Whether every byte is below 0x80 (so the text is the same in UTF-8 and in
// the code page).
bool is_ascii(std::string_view text);
// The well-formed UTF-8 character at text[at]: its bytes, 0 when the bytes
// there are not one.
size_t decode_utf8(std::string_view text, size_t at, char32_t& character);
// Appends the UTF-8 form of a character.
void append_utf8(std::string& out, char32_t character);

// A character of UTF-8 text that the code page has no form of: where its
// byte is in the converted text, and the character.
struct Unconvertible {
  size_t offset = 0;
  char32_t character = 0;
};

// Well-formed UTF-8 text as code page 1252 bytes: one byte a character; a
// character without a form becomes '?' and is listed in `unconvertible`.
std::string utf8_to_cp1252(std::string_view text, std::vector<Unconvertible>& unconvertible);
// One step of that: the character at text[at] appended to `out` as its
// byte, and the bytes it took (a byte that begins no UTF-8 character is
// taken as it is).
size_t append_cp1252(std::string_view text, size_t at, std::string& out,
                     std::vector<Unconvertible>& unconvertible);

// "U+20AC".
std::string code_point_name(char32_t character);

}  // namespace kestren
