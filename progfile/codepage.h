// The device's code page (Windows-1252) against Unicode: every one of the
// 256 bytes has one character and back, the five bytes the code page leaves
// unassigned (81, 8D, 8F, 90, 9D) included, as the C1 controls of the same
// number. Strings in a module and the text of a device program file carry
// these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestren {

// The character of a byte.
char32_t cp1252_character(uint8_t byte);
// The byte of a character; false when the code page has none for it.
bool cp1252_byte(char32_t character, uint8_t& byte);

// UTF-8: the form of one character appended to `out`.
void append_utf8(std::string& out, char32_t character);
// One character of `text` at `at`: its value and the bytes it takes, or 0
// when the bytes there are not a UTF-8 character (a bad lead or
// continuation byte, a surrogate, an overlong form, past U+10FFFF).
size_t utf8_character(std::string_view text, size_t at, char32_t& character);
// True when the whole text is UTF-8.
bool is_utf8(std::string_view text);

}  // namespace kestren
