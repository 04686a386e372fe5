// Literals as the source spells them: every constant of the code written so
// that lexing and translating it again gives the same opcode and value.
//
// The translator has no negative literals (-5 is 5 and a negation), so a
// negative integer constant can only come from a hexadecimal spelling, and a
// negative float only from a CONST. An integer constant is pushed with the
// shortest opcode for its value; a long in the integer range must be
// written in hexadecimal, or it would lex as an integer and gain a
// conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestren::rebuild {

// An integer (% ) constant pushed by ConstByteInt (4F, byte) or ConstInt
// (28, word), whose operand is of this kind: decimal when not negative,
// $hex when negative. Empty when the kind is not the one the translator
// picks for the value (integer_constant_kind, optable/opsource.h).
std::optional<std::string> integer_literal(int16_t value, uint8_t kind);

// A long (&) constant pushed by ConstByteLong (5F), ConstWordLong (63) or
// ConstLong (29), whose operand is of this kind (a byte, a word, a long).
// &hex in the integer range and below 0, decimal above it (hexadecimal for
// values that look like UIDs, from 0x10000000). Empty when the kind is not
// the one the translator picks.
std::optional<std::string> long_literal(int32_t value, uint8_t kind);

// A float constant (2A): the shortest decimal that reads back as the same
// double, with a point or an exponent so that it lexes as a float. Empty for
// a negative value (a CONST must carry it), an infinity or a NaN.
std::optional<std::string> float_literal(double value);
// The same for the value of a CONST: negative values allowed.
std::optional<std::string> float_const_literal(double value);

// A string constant in quotes, a quote doubled. Empty when it holds a line
// feed, which no source line can; a carriage return alone is read back as
// the byte it is.
std::optional<std::string> string_literal(std::string_view text);

// Hexadecimal digits, upper case, no leading zeros.
std::string hex_digits(uint32_t value);

}  // namespace kestren::rebuild
