// The lexer.
#include "translate/lexer.h"

#include <cstdlib>

#include "optable/vocabulary.h"
#include "progfile/editor_codes.h"
#include "translate/diagnostics.h"

namespace kestren::tran {
namespace {

// Cuts OPL source bytes into tokens, one for each call of next(). It skips blanks, then the first
// byte decides who reads on: name(), number(), string(), hex() or the switch for punctuation. Each
// reader moves pos_ past its token before it calls make(), which takes the token's end from pos_
// and uses up the space_ flag. Bad input comes back as an Error token with the message in its
// text, so the caller decides how to go on. line_end() and character() hide the differences
// between text files and device files from the readers.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A letter of the code page above 127 (\xB5 micro, \xE9 e acute ...), which
// names cannot hold.
bool is_high_letter(unsigned byte) {
  // In code page 1252, D7 and F7 are the multiplication and division signs, the two bytes from C0
  // up that are not letters.
  return byte == 0x83 || byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A || byte == 0x9C ||
         byte == 0x9E || byte == 0x9F || byte == 0xAA || byte == 0xB5 || byte == 0xBA ||
         (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7);
}
// Gives -1 for anything else, including the '\0' that at() returns past the end, so the loops in
// hex() stop there.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// text_ is only a view: the caller's buffer must outlive the lexer and its copies. A device file's
// text is kept whole, even if it ends in \x1a.
Lexer::Lexer(std::string_view text, SourceForm form) : text_(text), form_(form) {
  if (form_ == SourceForm::Device) return;
  if (!text_.empty() && text_.back() == '\x1a') text_.remove_suffix(1);
}

// Call it once pos_ is past the token but before line_ and line_start_ change. The column counts
// bytes from the line's start: start 12 on a line that begins at 10 is column 3.
Token Lexer::make(Tok kind, size_t start) {
  Token t;
  t.kind = kind;
  t.line = line_;
  t.column = static_cast<uint32_t>(start - line_start_ + 1);
  t.offset = start;
  t.end = pos_;
  t.space_before = space_;
  space_ = false;
  return t;
}

size_t Lexer::line_end(size_t i) const {
  char c = at(i);
  if (!more(i)) return 0;
  if (form_ == SourceForm::Device) return static_cast<uint8_t>(c) == kDeviceLineEnd ? 1 : 0;
  if (c == '\n') return 1;
  return c == '\r' && at(i + 1) == '\n' ? 2 : 0;
}

// Past the end this still gives 1 with a zero byte, so a caller checks more() before it moves pos_
// by the result.
size_t Lexer::character(size_t i, char& byte) const {
  uint8_t code;
  if (form_ == SourceForm::Text) {
    if (size_t length = spelled_editor_code_at(text_, i, code); length != 0) {
      byte = static_cast<char>(code);
      return length;
    }
  }
  byte = at(i);
  return 1;
}

void Lexer::skip_line() {
  while (more(pos_) && line_end(pos_) == 0) ++pos_;
}

Token Lexer::next() {
  for (;;) {
    char c = at(pos_);
    // Byte 10 is the non-breaking space of the device's editor, A0 the code
    // page's: both are spaces between tokens. So is a carriage return that
    // ends no line.
    if (c == ' ' || c == '\t' || c == '\x10' || c == '\xA0' || (c == '\r' && line_end(pos_) == 0)) {
      ++pos_;
      space_ = true;
      continue;
    }
    // The spelling of the non-breaking space, in a text file.
    char code;
    // In a device file the length is always 1, so this matches only in text files. The loop then
    // starts again, since blanks of either kind may follow.
    if (size_t length = character(pos_, code);
        length > 1 && static_cast<uint8_t>(code) == kDeviceNonBreakingSpace) {
      pos_ += length;
      space_ = true;
      continue;
    }
    break;
  }
  size_t start = pos_;
  // pos_ stays where it is, so further calls give End again.
  if (!more(pos_)) return make(Tok::End, start);
  char c = at(pos_);
  if (size_t length = line_end(pos_); length != 0) {
    pos_ += length;
    // Made before the line counters move on, so that the Newline belongs to the line it ends.
    Token t = make(Tok::Newline, start);
    ++line_;
    line_start_ = pos_;
    // The first token of a line counts as having a blank before it, as at the start of the text.
    space_ = true;
    return t;
  }
  if (is_letter(c) || c == '_') return name(start);
  // .5 is a number, but a point without a digit after it becomes Dot, as in the field A.name.
  if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) return number(start);
  if (c == '"') return string(start);
  pos_ += character(pos_, c);
  switch (c) {
    case '$': return hex(start, false);
    case '&': return hex(start, true);
    case ':': return make(Tok::Colon, start);
    case '+': return make(Tok::Plus, start);
    case '-': return make(Tok::Minus, start);
    case '*':
      if (at(pos_) == '*') {
        ++pos_;
        return make(Tok::Power, start);
      }
      return make(Tok::Star, start);
    case '/': return make(Tok::Slash, start);
    case '<':
      if (at(pos_) == '=') {
        ++pos_;
        return make(Tok::LessEqual, start);
      }
      if (at(pos_) == '>') {
        ++pos_;
        return make(Tok::NotEqual, start);
      }
      return make(Tok::Less, start);
    case '>':
      if (at(pos_) == '=') {
        ++pos_;
        return make(Tok::GreaterEqual, start);
      }
      return make(Tok::Greater, start);
    case '=': return make(Tok::Equal, start);
    case '(': return make(Tok::LeftParen, start);
    case ')': return make(Tok::RightParen, start);
    case ',': return make(Tok::Comma, start);
    case ';': return make(Tok::Semicolon, start);
    case '#': return make(Tok::Hash, start);
    case '@': {
      // @(name$), and @%( @&( @$( for the result type.
      char suffix = at(pos_);
      if (is_type_suffix(suffix)) ++pos_;
      Token t = make(Tok::At, start);
      // @% leaves pos_ at start + 2 and gives the text "%"; a plain @ leaves the text empty.
      if (pos_ > start + 1) t.text = std::string(1, suffix);
      return t;
    }
    case '.': return make(Tok::Dot, start);
    case '%': return make(Tok::Percent, start);
    default: break;
  }
  Token t = make(Tok::Error, start);
  unsigned byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) {
    t.text = std::string("unexpected character '") + c + "'";
    // What other languages write there.
    if (c == '\'') t.text += " (a comment begins with REM)";
    if (c == '!' && at(pos_) == '=') t.text += " (not equal is <>)";
    if (c == '[' || c == ']') t.text += " (an array element is written a%(i%))";
  } else if (is_high_letter(byte)) {
    t.text = "names are made of A-Z, 0-9, _ and the type suffix";
  } else {
    static const char digits[] = "0123456789ABCDEF";
    t.text = std::string("unexpected character 0x") + digits[byte >> 4] + digits[byte & 15];
  }
  return t;
}

// Reads from the Percent token's own offset, not from pos_, and then sets pos_ after the
// character. The position stays that of the '%': %A is an Integer of value 65, and a blank counts
// as a character too (32). On failure nothing is changed.
bool Lexer::char_constant(const Token& percent, Token& constant) {
  size_t i = percent.offset + 1;
  if (!more(i) || line_end(i) != 0) return false;
  char c;
  pos_ = i + character(i, c);
  constant = percent;
  constant.kind = Tok::Integer;
  constant.integer = static_cast<unsigned char>(c);
  constant.end = pos_;
  space_ = false;
  return true;
}

Token Lexer::name(size_t start) {
  while (is_name_char(at(pos_))) ++pos_;
  char s = at(pos_);
  if (is_type_suffix(s)) ++pos_;
  // Upper case on the stack for a name that fits (the common case, and a
  // longer one is an error below), so that only the token holds a copy.
  const std::string_view written = text_.substr(start, pos_ - start);
  // One byte over the limit: a name one character too long still goes through the buffer, and the
  // check on the token's size refuses it.
  char buffer[kMaxNameLength + 1];
  std::string long_text;
  std::string_view text;
  if (written.size() <= sizeof buffer) {
    for (size_t i = 0; i < written.size(); ++i) {
      char c = written[i];
      buffer[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    text = std::string_view(buffer, written.size());
  } else {
    long_text = upper(written);
    text = long_text;
  }
  Keyword keyword = keyword_of(text);
  // Tested before the look for ':', so that "REM: text" is a comment too. skip_line() leaves the
  // line end, so next() gives the Newline or End.
  if (keyword == Keyword::Rem) {
    skip_line();
    return next();
  }
  Tok kind = Tok::Name;
  // The colons become part of the token but not of its text: "FOO:" is one ProcName FOO and no
  // Colon follows, while "FOO :" is a Name and then a Colon.
  if (at(pos_) == ':') {
    if (at(pos_ + 1) == ':') {
      pos_ += 2;
      kind = Tok::Label;
    } else {
      ++pos_;
      kind = Tok::ProcName;
    }
  }
  Token t = make(kind, start);
  t.text.assign(text);
  t.keyword = keyword;
  if (t.text.size() > kMaxNameLength) {
    t.kind = Tok::Error;
    t.text =
        "name too long (more than " + std::to_string(kMaxNameLength) + " characters): " + shortened(t.text);
  }
  return t;
}

Token Lexer::number(size_t start) {
  bool is_float = false;
  while (is_digit(at(pos_))) ++pos_;
  if (at(pos_) == '.') {
    is_float = true;
    ++pos_;
    while (is_digit(at(pos_))) ++pos_;
  }
  char e = at(pos_);
  if (e == 'E' || e == 'e') {
    size_t i = pos_ + 1;
    if (at(i) == '+' || at(i) == '-') ++i;
    // pos_ moves over the E only if a digit follows it, after a sign or not. Otherwise the E
    // begins the next token: 12EX is the integer 12 and the name EX.
    if (is_digit(at(i))) {
      is_float = true;
      while (is_digit(at(i))) ++i;
      pos_ = i;
    }
  }
  if (at(pos_) == '.') {
    // 1.2.3: a second point.
    while (is_digit(at(pos_)) || at(pos_) == '.') ++pos_;
    Token t = make(Tok::Error, start);
    t.text = "bad number: " + std::string(text_.substr(start, pos_ - start));
    return t;
  }
  std::string digits(text_.substr(start, pos_ - start));
  if (!is_float) {
    // Integers: % up to 32767, & up to 2^31-1, beyond that a float.
    int64_t value = 0;
    bool big = false;
    for (char d : digits) {
      value = value * 10 + (d - '0');
      // Tested after each digit, so value stays far from overflowing 64 bits however long the
      // number is. 2147483648 stops here and is read as a float below.
      if (value > 0x7FFFFFFF) {
        big = true;
        break;
      }
    }
    if (!big) {
      // 32767 is an Integer and 32768 a Long. A minus sign is a token of its own and plays no part
      // here.
      Token t = make(value <= 32767 ? Tok::Integer : Tok::Long, start);
      t.integer = value;
      return t;
    }
  }
  Token t = make(Tok::Float, start);
  t.number = std::strtod(digits.c_str(), nullptr);
  // On overflow strtod gives infinity, which is above this largest double: 1E400 ends here.
  if (t.number > 1.7976931348623157e308) {
    t.kind = Tok::Error;
    t.text = "number too large: " + digits;
  }
  return t;
}

Token Lexer::hex(size_t start, bool is_long) {
  // The limit is on the value: leading zeros are not counted (&00FACE0FF).
  uint64_t value = 0;
  size_t count = 0, significant = 0;
  while (hex_value(at(pos_)) >= 0) {
    value = (value << 4) | static_cast<unsigned>(hex_value(at(pos_)));
    ++pos_;
    ++count;
    // Counts from the first digit that is not zero: $00FF has four digits, two of them
    // significant. The loop stops at the ninth, before value can overflow, and the next loop
    // passes the remaining digits so that they do not become tokens.
    if (value != 0 && ++significant > 8) break;
  }
  while (hex_value(at(pos_)) >= 0) ++pos_;
  Token t = make(is_long ? Tok::Long : Tok::Integer, start);
  if (count == 0) {
    t.kind = Tok::Error;
    t.text = std::string("hexadecimal digits expected after '") + (is_long ? '&' : '$') + "'";
    // 2&: a type suffix on a number, as other languages write it.
    if (is_long && start > 0 && is_digit(at(start - 1)))
      t.text += " (a number takes no type suffix: a long is &hex, or decimal beyond 32767)";
  } else if (significant > (is_long ? 8u : 4u)) {
    t.kind = Tok::Error;
    t.text = is_long ? "hexadecimal constant too large (more than &FFFFFFFF)"
                     : "hexadecimal constant too large (more than $FFFF)";
  } else if (is_long) {
    // The bits are taken as a signed number: &FFFFFFFF is -1. Likewise $FFFF is -1 and $8000 is
    // -32768 below.
    t.integer = static_cast<int32_t>(static_cast<uint32_t>(value));
  } else {
    t.integer = static_cast<int16_t>(static_cast<uint16_t>(value));
  }
  return t;
}

Token Lexer::string(size_t start) {
  std::string value;
  ++pos_;
  for (;;) {
    // The line end is not consumed, so the Newline still follows the error.
    if (!more(pos_) || line_end(pos_) != 0) {
      Token t = make(Tok::Error, start);
      t.text = "missing closing '\"' of the string";
      return t;
    }
    char c;
    pos_ += character(pos_, c);
    if (c == '"') {
      // A doubled quote stands for one: "a""b" has the value a"b. A single one ends the string.
      if (at(pos_) != '"') break;
      ++pos_;
    }
    value.push_back(c);
  }
  Token t = make(Tok::String, start);
  // The limit is on the value, where a spelled editor code or a doubled quote counts as one
  // character. pos_ is already past the closing quote.
  if (value.size() > kMaxStringLength) {
    t.kind = Tok::Error;
    t.text = "string too long (" + std::to_string(value.size()) + " characters, at most " +
             std::to_string(kMaxStringLength) + ")";
    return t;
  }
  t.text = std::move(value);
  return t;
}

}  // namespace kestren::tran
