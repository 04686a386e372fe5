// Literal spellings that re-lex to the same bytes.
#include "source/literal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "optable/opsource.h"

namespace kestren::rebuild {

std::string hex_digits(uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

std::optional<std::string> integer_literal(int16_t value, uint8_t kind) {
  if (integer_constant_kind(ValueType::Int, value) != kind) return std::nullopt;
  if (value >= 0) return std::to_string(value);
  return std::string(1, '$').append(hex_digits(static_cast<uint16_t>(value)));
}

std::optional<std::string> long_literal(int32_t value, uint8_t kind) {
  if (integer_constant_kind(ValueType::Long, value) != kind) return std::nullopt;
  if (value >= 0x10000000 || value < 0 || value <= 32767)
    return std::string(1, '&').append(hex_digits(static_cast<uint32_t>(value)));
  return std::to_string(value);
}

namespace {

// The shortest %g text that reads back as `value`, in the source's spelling:
// upper-case E, no '+' or leading zeros in the exponent, a point when there
// is no exponent.
std::string shortest(double value) {
  char text[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string digits = text;
  std::string mantissa = digits, exponent;
  if (size_t e = digits.find_first_of("eE"); e != std::string::npos) {
    mantissa = digits.substr(0, e);
    std::string rest = digits.substr(e + 1);
    bool negative = !rest.empty() && rest[0] == '-';
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.erase(0, 1);
    while (rest.size() > 1 && rest[0] == '0') rest.erase(0, 1);
    exponent = std::string("E") + (negative ? "-" : "") + rest;
  }
  if (exponent.empty() && mantissa.find('.') == std::string::npos) mantissa += ".0";
  return mantissa + exponent;
}

}  // namespace

std::optional<std::string> float_literal(double value) {
  if (!std::isfinite(value) || std::signbit(value)) return std::nullopt;
  return shortest(value);
}

std::optional<std::string> float_const_literal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (std::signbit(value)) return std::string(1, '-').append(shortest(-value));
  return shortest(value);
}

std::optional<std::string> string_literal(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // A line feed ends the line; a carriage return alone (not before a line
    // feed: a quote or more text follows it) is read as the byte it is.
    if (c == '\n') return std::nullopt;
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

}  // namespace kestren::rebuild
