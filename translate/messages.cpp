// The translator's messages as text and as JSON.
#include "translate/messages.h"

#include <cstdint>

#include "objfile/codepage.h"
#include "output/escaped_name.h"

namespace kestren {
namespace {

// Renders one SourceMessage as compiler-style text (format_message) or as one line of JSON
// (message_json). For the text form, place() gives the position, quote_line() cuts the source line
// and sets the caret, and quoted() adds both to the output. Messages are converted to UTF-8 as a
// whole, but the quoted line byte by byte, because columns count bytes of the source. The helpers
// append to the caller's string and share no state.
constexpr size_t kQuoteWidth = 100;

const char kBold[] = "\033[1m";
const char kRed[] = "\033[1;31m";
const char kMagenta[] = "\033[1;35m";
const char kCyan[] = "\033[1;36m";
const char kGreen[] = "\033[1;32m";
const char kReset[] = "\033[0m";

// A byte that a terminal would not show as one character.
bool is_control(uint8_t b) {
  // The five bytes from 0x81 to 0x9D are those that code page 1252 leaves undefined.
  return b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// Text for a terminal or JSON: UTF-8 as it is, anything else read as code
// page 1252 (the source's own bytes).
std::string as_utf8(const std::string& text) { return is_utf8(text) ? text : cp1252_to_utf8(text); }

// "FILE:LINE:COLUMN:", or "FILE:" for what is about the whole file (line 0).
std::string place(const std::string& file, uint32_t line, uint32_t column) {
  if (line == 0) return escaped_name(file) + ":";
  return escaped_name(file) + ":" + std::to_string(line) + ":" + std::to_string(column) + ":";
}

void quoted(std::string& out, const std::string& line, uint32_t column, bool colour) {
  std::string text, caret;
  quote_line(line, column, text, caret);
  out += text + "\n";
  // The caret line always ends in '^', so cutting its last character leaves the indentation, and
  // the colour codes surround the mark alone.
  out += colour ? caret.substr(0, caret.size() - 1) + kGreen + "^" + kReset + "\n" : caret + "\n";
}

void json_string(std::string& out, const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : as_utf8(text)) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

}  // namespace

void quote_line(const std::string& line, uint32_t column, std::string& text, std::string& caret) {
  // Columns count from 1; column 0 is treated as the first.
  size_t at = column > 0 ? column - 1 : 0;
  size_t start = 0, end = line.size();
  if (line.size() > kQuoteWidth) {
    // Puts the column near the middle of the window, then moves the window back if it would pass
    // the end. In a line of 300 bytes, column 200 shows bytes 149 to 248, and column 290 would
    // start at 239 but starts at 200.
    start = at > kQuoteWidth / 2 ? at - kQuoteWidth / 2 : 0;
    if (start + kQuoteWidth > line.size()) start = line.size() - kQuoteWidth;
    end = start + kQuoteWidth;
  }
  static const char digits[] = "0123456789ABCDEF";
  text.clear();
  // width counts the characters shown, not the bytes of text: \x07 takes four places, while a
  // letter that needs two bytes in UTF-8 takes one. The caret would drift if it used text.size().
  size_t width = 0, caret_at = 0;
  bool placed = false;
  for (size_t i = start; i < end; ++i) {
    if (i == at) {
      caret_at = width;
      placed = true;
    }
    uint8_t b = static_cast<uint8_t>(line[i]);
    if (b == '\t') {
      text.push_back(' ');
      width += 1;
    } else if (is_control(b)) {
      text += std::string("\\x") + digits[b >> 4] + digits[b & 15];
      width += 4;
    } else {
      text += cp1252_to_utf8(std::string(1, static_cast<char>(b)));
      width += 1;
    }
  }
  if (!placed) caret_at = width;  // past the end of the line
  caret = std::string(caret_at, ' ') + "^";
}

std::string format_message(const SourceMessage& m, bool colour) {
  std::string out;
  const bool error = m.severity == "error";
  // An empty `where` leaves out the position and its blank, as for a note without a place.
  auto heading = [&](const std::string& where, const char* kind_colour, const std::string& kind,
                     const std::string& text) {
    if (colour) {
      if (!where.empty()) out += std::string(kBold) + where + kReset + " ";
      out +=
          std::string(kind_colour) + kind + ":" + kReset + " " + kBold + escaped_name(as_utf8(text)) + kReset;
    } else {
      if (!where.empty()) out += where + " ";
      out += kind + ": " + escaped_name(as_utf8(text));
    }
  };
  std::string tag;
  // An error that carries a warning's name shows both options: the name "aif" gives [-Waif] on a
  // warning and [-Werror,-Waif] on an error.
  if (!m.warning.empty()) tag = error ? " [-Werror,-W" + m.warning + "]" : " [-W" + m.warning + "]";
  heading(place(m.file, m.line, m.column), error ? kRed : kMagenta, m.severity, m.message + tag);
  out += "\n";
  if (!m.source_line.empty()) quoted(out, m.source_line, m.column, colour);
  for (const SourceMessage::Note& n : m.notes) {
    heading(n.quoted ? place(n.file, n.line, n.column) : std::string(), kCyan, "note", n.message);
    out += "\n";
    if (n.quoted && !n.source_line.empty()) quoted(out, n.source_line, n.column, colour);
  }
  return out;
}

std::string message_json(const SourceMessage& m) {
  std::string out = "{\"file\":";
  json_string(out, m.file);
  out += ",\"line\":" + std::to_string(m.line) + ",\"column\":" + std::to_string(m.column) + ",\"severity\":";
  json_string(out, m.severity);
  out += ",\"message\":";
  json_string(out, m.message);
  // The "warning" key is left out when there is no name, while "notes" is always written, if need
  // be as an empty list.
  if (!m.warning.empty()) {
    out += ",\"warning\":";
    json_string(out, "-W" + m.warning);
  }
  out += ",\"notes\":[";
  for (size_t i = 0; i < m.notes.size(); ++i) {
    const SourceMessage::Note& n = m.notes[i];
    // The comma goes before each note but the first, so none is left at the end of the list.
    out += i ? ",{\"file\":" : "{\"file\":";
    json_string(out, n.file);
    out +=
        ",\"line\":" + std::to_string(n.line) + ",\"column\":" + std::to_string(n.column) + ",\"message\":";
    json_string(out, n.message);
    out += "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace kestren
