// The words of the language that are no row of the opcode table (the rows'
// keywords are in opsource.tab): the structure, the declarations, the
// statements the translator parses itself, and the words that only stand
// inside another statement. Both directions ask this one table: the lexer
// marks each word it reads with its keyword, the parser switches on it,
// and kestren-src keeps its made-up names and its layout by it.
//
// A keyword is still a word where the language lets it be one: a name
// straight before ':' is a procedure (keywords included), and a word that
// only stands inside another statement (ON, OFF, ALL, ...) may name a
// variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace kestren {

enum class Keyword : uint8_t {
  None,
  Addr,
  All,
  And,
  App,
  Break,
  ByRef,
  Caption,
  Const,
  Continue,
  Create,
  Declare,
  Do,
  Edit,
  Else,
  ElseIf,
  End,
  EndA,
  EndIf,
  EndP,
  EndV,
  EndWh,
  External,
  Flags,
  Global,
  Goto,
  GPrint,
  Icon,
  If,
  Include,
  Input,
  Local,
  LPrint,
  Mime,
  Not,
  Off,
  On,
  OnErr,
  Open,
  OpenR,
  Opx,
  Or,
  Print,
  Proc,
  Rem,
  Return,
  Trap,
  Until,
  Use,
  Vector,
  While,
};

// What a keyword is to each side, a bit each.
enum KeywordRole : uint8_t {
  // The translator's: no variable, label or procedure call may have this
  // name (the rows' statement and function keywords are reserved too).
  kReserved = 1,
  // kestren-src's: no name it makes up is this word (the rows' keywords are
  // avoided too).
  kAvoided = 2,
  // It ends the statements of a block: the parser stops a block, or the
  // rest of a wrong statement, before it.
  kEndsBlock = 4,
  // The source layout indents the lines after it, or before it.
  kOpensBlock = 8,
  kClosesBlock = 16,
};

struct KeywordWord {
  std::string_view word;  // as the lexer gives it: upper case
  Keyword keyword;
  uint8_t roles;
};

// In the order of their words (and so of Keyword), so that keyword_of
// looks only among the words of a name's first letter.
inline constexpr KeywordWord keyword_words[] = {
    {"ADDR", Keyword::Addr, kAvoided},
    {"ALL", Keyword::All, kAvoided},
    {"AND", Keyword::And, kReserved | kAvoided},
    {"APP", Keyword::App, kReserved | kAvoided},
    {"BREAK", Keyword::Break, kReserved | kAvoided},
    {"BYREF", Keyword::ByRef, kAvoided},
    {"CAPTION", Keyword::Caption, kAvoided},
    {"CONST", Keyword::Const, kReserved | kAvoided},
    {"CONTINUE", Keyword::Continue, kReserved | kAvoided},
    {"CREATE", Keyword::Create, kReserved | kAvoided},
    {"DECLARE", Keyword::Declare, kReserved | kAvoided | kOpensBlock},
    {"DO", Keyword::Do, kReserved | kAvoided | kOpensBlock},
    {"EDIT", Keyword::Edit, kReserved | kAvoided},
    {"ELSE", Keyword::Else, kReserved | kAvoided | kEndsBlock},
    {"ELSEIF", Keyword::ElseIf, kReserved | kAvoided | kEndsBlock},
    {"END", Keyword::End, kAvoided},
    {"ENDA", Keyword::EndA, kReserved | kAvoided},
    {"ENDIF", Keyword::EndIf, kReserved | kAvoided | kEndsBlock | kClosesBlock},
    {"ENDP", Keyword::EndP, kReserved | kAvoided | kEndsBlock | kClosesBlock},
    {"ENDV", Keyword::EndV, kReserved | kAvoided | kEndsBlock | kClosesBlock},
    {"ENDWH", Keyword::EndWh, kReserved | kAvoided | kEndsBlock | kClosesBlock},
    {"EXTERNAL", Keyword::External, kReserved | kAvoided},
    {"FLAGS", Keyword::Flags, kAvoided},
    {"GLOBAL", Keyword::Global, kReserved | kAvoided},
    {"GOTO", Keyword::Goto, kReserved | kAvoided},
    {"GPRINT", Keyword::GPrint, kReserved},
    {"ICON", Keyword::Icon, kAvoided},
    {"IF", Keyword::If, kReserved | kAvoided | kOpensBlock},
    {"INCLUDE", Keyword::Include, kReserved | kAvoided},
    {"INPUT", Keyword::Input, kReserved | kAvoided},
    {"LOCAL", Keyword::Local, kReserved | kAvoided},
    {"LPRINT", Keyword::LPrint, kReserved | kAvoided},
    {"MIME", Keyword::Mime, kAvoided},
    {"NOT", Keyword::Not, kReserved | kAvoided},
    {"OFF", Keyword::Off, kAvoided},
    {"ON", Keyword::On, kAvoided},
    {"ONERR", Keyword::OnErr, kReserved | kAvoided},
    {"OPEN", Keyword::Open, kReserved | kAvoided},
    {"OPENR", Keyword::OpenR, kReserved | kAvoided},
    {"OPX", Keyword::Opx, kAvoided},
    {"OR", Keyword::Or, kReserved | kAvoided},
    {"PRINT", Keyword::Print, kReserved | kAvoided},
    {"PROC", Keyword::Proc, kReserved | kAvoided | kEndsBlock | kOpensBlock},
    {"REM", Keyword::Rem, kAvoided},
    {"RETURN", Keyword::Return, kReserved | kAvoided},
    {"TRAP", Keyword::Trap, kReserved | kAvoided},
    {"UNTIL", Keyword::Until, kReserved | kAvoided | kEndsBlock | kClosesBlock},
    {"USE", Keyword::Use, kReserved | kAvoided},
    {"VECTOR", Keyword::Vector, kReserved | kAvoided | kOpensBlock},
    {"WHILE", Keyword::While, kReserved | kAvoided | kOpensBlock},
};

constexpr bool keyword_words_in_order() {
  for (size_t i = 1; i < std::size(keyword_words); ++i)
    if (!(keyword_words[i - 1].word < keyword_words[i].word)) return false;
  return true;
}
static_assert(keyword_words_in_order(), "keyword_words must be in the order of their words");
static_assert(std::size(keyword_words) == static_cast<size_t>(Keyword::While), "a row for every keyword");

// Each keyword's row is its place in the enumeration, so that a keyword's
// row is found by its number.
constexpr bool keyword_words_by_number() {
  for (size_t i = 0; i < std::size(keyword_words); ++i)
    if (keyword_words[i].keyword != static_cast<Keyword>(i + 1)) return false;
  return true;
}
static_assert(keyword_words_by_number(), "keyword_words must follow the order of Keyword");

// Where the words of each first letter A-Z begin in keyword_words (the
// words of a letter are together, the words being in order); [26] is the
// end. A word that starts otherwise is no keyword.
struct KeywordLetters {
  uint8_t first[27] = {};
};
constexpr KeywordLetters keyword_letters() {
  KeywordLetters letters;
  size_t i = 0;
  for (int letter = 0; letter < 26; ++letter) {
    letters.first[letter] = static_cast<uint8_t>(i);
    while (i < std::size(keyword_words) && keyword_words[i].word[0] == 'A' + letter) ++i;
  }
  letters.first[26] = static_cast<uint8_t>(i);
  return letters;
}
inline constexpr KeywordLetters keyword_letter_index = keyword_letters();
static_assert(keyword_letter_index.first[26] == std::size(keyword_words), "every keyword starts with A-Z");

// The keyword spelled `word` (upper case, as the lexer gives it), or None.
// It is asked of every name read, so it looks only among the words of the
// name's first letter.
constexpr Keyword keyword_of(std::string_view word) {
  if (word.empty() || word[0] < 'A' || word[0] > 'Z') return Keyword::None;
  size_t letter = static_cast<size_t>(word[0] - 'A');
  for (size_t i = keyword_letter_index.first[letter]; i < keyword_letter_index.first[letter + 1]; ++i)
    if (keyword_words[i].word == word) return keyword_words[i].keyword;
  return Keyword::None;
}

constexpr const KeywordWord* keyword_entry(Keyword keyword) {
  size_t i = static_cast<size_t>(keyword);
  return i >= 1 && i <= std::size(keyword_words) ? &keyword_words[i - 1] : nullptr;
}

// The word of a keyword ("" for None).
constexpr std::string_view keyword_word(Keyword keyword) {
  const KeywordWord* k = keyword_entry(keyword);
  return k ? k->word : std::string_view();
}

// Whether the keyword has this role (KeywordRole).
constexpr bool has_role(Keyword keyword, uint8_t role) {
  const KeywordWord* k = keyword_entry(keyword);
  return k && (k->roles & role) != 0;
}

}  // namespace kestren
