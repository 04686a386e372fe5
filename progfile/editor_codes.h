// The codes below 32 in the text of a device program file, and how a text
// file spells them. The device's program editor keeps a program as
// paragraphs: 06 ends one (a line, the last one included) and 09 is a tab;
// the other codes are the editor's own marks. In a text file, 06 is a line
// end and 09 a tab; every other code is written as the one character of the
// table below, all of them outside the device's code page, so that no
// character of a program is ever taken for one and a text turned back into
// a device file gives the same bytes. kestren-text writes these spellings,
// kestren-tran reads them in a text file as the byte they stand for (inside
// a string, that byte; between tokens, the non-breaking space is a space),
// so that a device file and its text translate alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objfile/codepage.h"

namespace kestren {

// Line end and tab inside a device program file's text.
constexpr uint8_t kDeviceLineEnd = 0x06;
constexpr uint8_t kDeviceTab = 0x09;
// The editor's non-breaking space: the translator takes it as a space.
constexpr uint8_t kDeviceNonBreakingSpace = 0x10;

struct EditorCode {
  uint8_t byte;
  char32_t spelling;  // the character a text file writes for it
  const char* name;
};

// Every code below 32 but the line end and the tab. The editor's marks
// have the symbol that shows them (a shouldered box for the non-breaking
// space, an open box for the visible space); the others the control
// picture of their number (U+2400 + code).
inline constexpr EditorCode kEditorCodes[] = {
    {0x00, U'\u2400', "code 00"},
    {0x01, U'\u2401', "code 01"},
    {0x02, U'\u2402', "code 02"},
    {0x03, U'\u2403', "code 03"},
    {0x04, U'\u2404', "code 04"},
    {0x05, U'\u2405', "code 05"},
    {0x07, U'\u2407', "line break inside a paragraph"},
    {0x08, U'\u2408', "page break"},
    {0x0A, U'\u240A', "unbreakable tab"},
    {0x0B, U'\u240B', "unbreakable hyphen"},
    {0x0C, U'\u240C', "potential hyphen"},
    {0x0D, U'\u240D', "code 0D"},
    {0x0E, U'\u240E', "object placeholder"},
    {0x0F, U'\u2423', "visible space"},
    {0x10, U'\u237D', "non-breaking space"},
    {0x11, U'\u2411', "code 11"},
    {0x12, U'\u2412', "code 12"},
    {0x13, U'\u2413', "code 13"},
    {0x14, U'\u2414', "code 14"},
    {0x15, U'\u2415', "code 15"},
    {0x16, U'\u2416', "code 16"},
    {0x17, U'\u2417', "code 17"},
    {0x18, U'\u2418', "code 18"},
    {0x19, U'\u2419', "code 19"},
    {0x1A, U'\u241A', "code 1A"},
    {0x1B, U'\u241B', "code 1B"},
    {0x1C, U'\u241C', "code 1C"},
    {0x1D, U'\u241D', "code 1D"},
    {0x1E, U'\u241E', "code 1E"},
    {0x1F, U'\u241F', "code 1F"},
};

// The spelling of a code; false for the line end, the tab and every byte
// from 32 up (those are written as their character).
inline bool editor_code_spelling(uint8_t byte, char32_t& spelling) {
  for (const EditorCode& code : kEditorCodes)
    if (code.byte == byte) {
      spelling = code.spelling;
      return true;
    }
  return false;
}

// The code a character spells; false for any other character.
inline bool spelled_editor_code(char32_t character, uint8_t& byte) {
  for (const EditorCode& code : kEditorCodes)
    if (code.spelling == character) {
      byte = code.byte;
      return true;
    }
  return false;
}

// A spelling in UTF-8 at `at` in a text: the bytes it takes, with the code
// in `byte`; 0 when there is none there.
inline size_t spelled_editor_code_at(std::string_view text, size_t at, uint8_t& byte) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return 0;
  char32_t character;
  size_t length = decode_utf8(text, at, character);
  return length != 0 && spelled_editor_code(character, byte) ? length : 0;
}

}  // namespace kestren
