// OPL source and headers as read from a file, whichever form the file has:
// a text file, or a program file of the device's editor (device_file.h).
// The translator's SOURCE and INCLUDE files and kestren-src's headers are
// read through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/read_file.h"
#include "objfile/codepage.h"

namespace kestren {

enum class SourceForm : uint8_t {
  Text,    // 8-bit or UTF-8 text, lines ended by \n or \r\n
  Device,  // a device program file's text: code page 1252, lines ended by 06
};

struct ProgramText {
  std::string text;
  SourceForm form = SourceForm::Text;
};

// The text of a file's bytes: a device program file's text, or the bytes
// themselves. False for a damaged device program file, with `problem` set
// to "a damaged device program file: WHAT", and for a module (ER5 or
// Series 3), with `problem` saying so and which programs take it.
bool program_text(std::string_view bytes, ProgramText& text, std::string& problem);

// What a file is, for a program that was given the wrong kind: "an OPL
// module", "a device program file" (intact or not), "OPL source text" or
// something else.
enum class FileKind { Module, DeviceProgram, Text, Other };
FileKind file_kind(std::string_view bytes);
// What the file is and which program takes it, one line ("an OPL module:
// list it with kestren, or rebuild its source with kestren-src"); for a
// damaged device program file what is wrong with it; empty for a file of
// no kind the programs know.
std::string what_file_is(std::string_view bytes);

// Reads a header or source from disk, in either form: a regular file only,
// bounded as files/read_file.h bounds every file read whole (what it reads
// counts against `budget` when one is given). False with `problem` set to
// one line: the reader's ("cannot read NAME: REASON"), or "a damaged device
// program file: WHAT".
bool read_program_file(const std::string& path, ProgramText& text, std::string& problem,
                       ReadBudget* budget = nullptr);

// A text file of well-formed UTF-8 as the lexer reads it: code page 1252
// bytes, one a character, but for the spellings of the editor codes
// (editor_codes.h), which stay as they are for the lexer to read; a
// character the code page has no form of becomes '?' and is listed.
std::string utf8_source_to_cp1252(std::string_view text, std::vector<Unconvertible>& unconvertible);

// The lines of a text, without their line ends (06 for a device file's,
// \n or \r\n for a text file's).
std::vector<std::string_view> program_lines(const ProgramText& text);
// A line with the editor's non-breaking space (the byte, or its spelling in
// a text file) as the plain space it is read as.
std::string spaced_line(std::string_view line, SourceForm form);

}  // namespace kestren
