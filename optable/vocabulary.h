// What the language says apart from any opcode: its limits, its value types
// (each type's suffix, word and size, and the type a name's suffix gives)
// and what a name is. The per-opcode facts are the rows of opsource.h, the
// language's own words keywords.h, the operand kinds operand_kinds.h; the
// UIDs are objfile/uids.h, the targets' versions objfile/target.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestren {

// The language's limits, as the ER5 translator takes them.
inline constexpr size_t kMaxNameLength = 32;           // a name, its suffix included
inline constexpr size_t kMaxStringLength = 255;        // a string, and a string variable's length
inline constexpr uint32_t kMaxArrayElements = 32767;   // an array's elements
inline constexpr size_t kMaxFileFields = 32;           // the fields of CREATE, OPEN and OPENR
inline constexpr uint32_t kMaxProcedureCode = 0xFFFF;  // the bytes of a procedure's code
// The tallest expression: the most operators, brackets and calls one inside
// another, a chain of left-associative operators (1+1+1...) counting a level
// a term.
inline constexpr uint32_t kMaxExpressionHeight = 1024;

// A value type as the source and the QCode know it. The numbering is the
// type code used everywhere in modules (0 % .. 3 $).
enum class ValueType : uint8_t { Int = 0, Long = 1, Float = 2, String = 3, None = 0xFF };

// What is said of each type: the suffix names of it end in, its word in
// messages (alone, and as a noun with its article), and the bytes a
// variable of it takes in a frame (a string's depend on its length).
struct TypeWords {
  const char* suffix;
  const char* word;
  const char* noun;
  uint8_t size;
};

inline constexpr TypeWords type_words[] = {
    {"%", "integer", "an integer", 2}, {"&", "long", "a long integer", 4}, {"", "float", "a float", 8},
    {"$", "string", "a string", 0},    {"", "untyped", "no value", 0},  // ValueType::None, and any other
                                                                        // value
};

constexpr const TypeWords& words_of(ValueType type) {
  return type_words[static_cast<uint8_t>(type) < 4 ? static_cast<uint8_t>(type) : 4];
}
constexpr const char* type_suffix(ValueType type) { return words_of(type).suffix; }
constexpr const char* type_word(ValueType type) { return words_of(type).word; }

// The type suffixes a name may end in (those of type_words): % integer,
// & long, $ string; a name without one is a float.
inline constexpr std::string_view type_suffixes = "%&$";
static_assert(type_suffixes[0] == type_words[0].suffix[0] && type_suffixes[1] == type_words[1].suffix[0] &&
                  type_suffixes[2] == type_words[3].suffix[0],
              "the suffixes are the types' own");
constexpr bool is_type_suffix(char c) { return c != '\0' && type_suffixes.find(c) != std::string_view::npos; }

// The type a suffix gives (any other character: float).
constexpr ValueType type_of_suffix(char c) {
  for (uint8_t t = 0; t < 4; ++t)
    if (c != '\0' && type_words[t].suffix[0] == c) return static_cast<ValueType>(t);
  return ValueType::Float;
}
static_assert(type_of_suffix('%') == ValueType::Int && type_of_suffix('&') == ValueType::Long &&
              type_of_suffix('$') == ValueType::String && type_of_suffix('x') == ValueType::Float);

// The type a name's suffix gives.
constexpr ValueType type_of_name(std::string_view name) {
  return name.empty() ? ValueType::Float : type_of_suffix(name.back());
}

// A name without its suffix.
constexpr std::string_view name_stem(std::string_view name) {
  return !name.empty() && is_type_suffix(name.back()) ? name.substr(0, name.size() - 1) : name;
}

// A character of a name: a letter, a digit or _.
constexpr bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A name as the translator reads one: name characters, not starting with a
// digit, an optional type suffix, at most kMaxNameLength characters in all.
constexpr bool is_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  std::string_view stem = name_stem(name);
  if (stem.empty() || (stem[0] >= '0' && stem[0] <= '9')) return false;
  for (char c : stem)
    if (!is_name_char(c)) return false;
  return true;
}

}  // namespace kestren
