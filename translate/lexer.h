// The lexer: OPL source text (8-bit, lines ended by \n or \r\n, an optional
// final \x1a) or a device program file's text (lines ended by 06, where the
// editor's non-breaking space 10 is a space) as tokens. In a text file, the
// spellings of the editor codes (progfile/editor_codes.h) stand for their
// code, as in the device file the text was made from. Names and keywords come
// out upper case with their type suffix, each marked with the keyword of
// the language it spells (optable/keywords.h), which the parser switches
// on where a keyword may stand; REM runs to the end of the line.
//
// Two spellings depend on what the parser expects, so the parser resolves
// them: '%' is the percent operator after an operand and a character
// constant (%A) where an operand is expected (char_constant()); and a name
// written straight before ':' is a procedure name ("name:") or, before
// "::", a label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "optable/keywords.h"
#include "progfile/program_text.h"

namespace kestren {
struct OpSource;
}

namespace kestren::tran {

enum class Tok : uint8_t {
  End,       // end of the text
  Newline,   // end of a line
  Colon,     // ':' between statements (and in "@(n$):", "PROC p:")
  Name,      // a name or keyword
  ProcName,  // a name written straight before ':'
  Label,     // a name written straight before '::'
  Integer,   // a value of type %
  Long,      // a value of type &
  Float,     // a float value
  String,    // "..." (text holds the value, "" read as one quote)
  Plus,
  Minus,
  Star,
  Slash,
  Power,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  LeftParen,
  RightParen,
  Comma,
  Semicolon,
  Hash,
  At,
  Dot,
  Percent,
  Error,  // text holds the message
};

struct Token {
  Tok kind = Tok::End;
  uint32_t line = 1;                      // counted from 1
  uint32_t column = 1;                    // counted from 1, in bytes
  size_t offset = 0;                      // position in the text
  size_t end = 0;                         // position after the token
  uint16_t file = 0;                      // set by the parser: which file the token is from
  bool space_before = false;              // blank (or the line start) before the token
  std::string text;                       // names: upper case, suffix kept; strings: value
  Keyword keyword = Keyword::None;        // names: the keyword the text spells, if any
  std::span<const OpSource* const> rows;  // names: the table's rows of that keyword (set by the parser)
  int64_t integer = 0;                    // Integer, Long
  double number = 0;                      // Float
};

class Lexer {
 public:
  explicit Lexer(std::string_view text, SourceForm form = SourceForm::Text);

  Token next();
  // The character right after a Percent token, as a character constant;
  // lexing goes on after it. Fails (false) at a line end.
  bool char_constant(const Token& percent, Token& constant);
  // Skips the rest of the current line (up to its line end).
  void skip_line();

 private:
  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  // The bytes of the line end at `i` (0 where there is none).
  size_t line_end(size_t i) const;
  // The bytes of the character at `i` and the byte it stands for: a
  // spelled editor code in a text file, else the byte itself.
  size_t character(size_t i, char& byte) const;
  bool more(size_t i) const { return i < text_.size(); }
  Token make(Tok kind, size_t start);
  Token number(size_t start);
  Token hex(size_t start, bool is_long);
  Token string(size_t start);
  Token name(size_t start);

  std::string_view text_;
  SourceForm form_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  bool space_ = true;
};

// ASCII upper case, as names are compared and stored.
std::string upper(std::string_view text);

}  // namespace kestren::tran
