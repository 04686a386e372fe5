// Device program file <-> text.
#include "progfile/text_convert.h"

#include "objfile/codepage.h"
#include "progfile/device_file.h"
#include "progfile/editor_codes.h"
#include "progfile/program_text.h"

namespace kestren {
namespace {

// Converts a device program file to UTF-8 text and a text file back to a device program file. Each
// direction first settles what kind of file it was given, then maps the text piece by piece, and
// hands back either the output with `ok` set or a message. The way out spells the editor's codes
// as characters and the way back turns those spellings into bytes again, so the two loops must
// agree.
Conversion failed(std::string message) {
  Conversion result;
  result.message = std::move(message);
  return result;
}

}  // namespace

Conversion device_file_to_text(std::string_view bytes, const TextOptions& options) {
  switch (file_kind(bytes)) {
    case FileKind::Module:
    case FileKind::Text: return failed(what_file_is(bytes));
    case FileKind::Other:
      // what_file_is gives an empty string for this kind, so the message is made here.
      return failed("not a device program file (it does not begin with the UIDs " + device_program_uids() +
                    ")");
    case FileKind::DeviceProgram: break;
  }
  DeviceFile file;
  std::string damage = read_device_file(bytes, file);
  if (!damage.empty()) return failed("a damaged device program file: " + damage);
  Conversion result;
  std::string& out = result.output;
  out.reserve(file.text.size() + file.text.size() / 8);
  for (char c : file.text) {
    uint8_t byte = static_cast<uint8_t>(c);
    char32_t spelling;
    if (byte == kDeviceLineEnd) {
      out += options.crlf ? "\r\n" : "\n";
    } else if (byte == kDeviceTab) {
      out.push_back('\t');
    } else if (byte == kDeviceNonBreakingSpace && options.plain_spaces) {
      out.push_back(' ');
    } else if (editor_code_spelling(byte, spelling)) {
      append_utf8(out, spelling);
    } else {
      append_utf8(out, cp1252_character(byte));
    }
  }
  result.ok = true;
  return result;
}

Conversion text_to_device_file(std::string_view bytes) {
  switch (file_kind(bytes)) {
    case FileKind::Module: return failed(what_file_is(bytes));
    case FileKind::DeviceProgram: {
      std::string what = what_file_is(bytes);
      // Relies on the wording what_file_is uses for damage; the two must change together.
      if (what.rfind("a damaged", 0) == 0) return failed(what);
      return failed("already a device program file: kestren-text FILE writes its text");
    }
    case FileKind::Text:
    // Other goes on too: a stray byte 06 makes a file Other, and the loop below can tell its line
    // and column.
    case FileKind::Other: break;
  }
  std::string text;
  text.reserve(bytes.size());
  // One invalid sequence makes the whole file 8-bit, its bytes copied as they are between line
  // ends.
  const bool utf8 = is_utf8(bytes);
  size_t at = 0;
  if (utf8 && bytes.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  size_t line = 1, column = 1;
  while (at < bytes.size()) {
    char c = bytes[at];
    if (c == '\n' || (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n')) {
      text.push_back(static_cast<char>(kDeviceLineEnd));
      at += c == '\r' ? 2 : 1;
      ++line;
      column = 1;
      continue;
    }
    auto where = [&] { return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": "; };
    if (static_cast<uint8_t>(c) == kDeviceLineEnd)
      return failed(where() + "byte 06 is the device's line end and cannot stand inside a line");
    if (!utf8) {
      text.push_back(c);
      ++column;
      ++at;
      continue;
    }
    char32_t character = 0;
    size_t length = decode_utf8(bytes, at, character);
    // Negative when the code page has no byte; `byte` is then meaningless until
    // spelled_editor_code sets it, or the conversion fails.
    int code_page = cp1252_byte(character);
    uint8_t byte = static_cast<uint8_t>(code_page);
    if (code_page < 0 && !spelled_editor_code(character, byte))
      return failed(where() + code_point_name(character) +
                    " has no byte in the device's code page (Windows-1252)");
    text.push_back(static_cast<char>(byte));
    at += length;
    ++column;
  }
  // Measured after the conversion, since the text can be shorter than its input: \r\n becomes one
  // byte, and so do a spelling's three.
  if (text.size() > kMaxDeviceText)
    return failed("too long for a device program file (more than 512 MiB of text)");
  Conversion result;
  result.output = write_device_file(text);
  result.ok = true;
  return result;
}

}  // namespace kestren
