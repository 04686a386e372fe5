// The table scanner: entries read as formatted scanning reads them.
#include "optable/table_scan.h"

#include <cstdio>

namespace kestren {

namespace {

// The table's text, read through a buffer. Each scanning step below starts
// at `c`, the first character it has not taken, and leaves there the first
// one it did not take; that character belongs to the next step.
class TableReader {
 public:
  explicit TableReader(TableSource& source) : source(source) {}
  int get() {
    if (at == length) {
      length = source.read(buffer, sizeof buffer);
      at = 0;
      if (length == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer[at++]);
  }

 private:
  TableSource& source;
  char buffer[4096];
  size_t at = 0, length = 0;
};

// The rules are those of the formatted-scanning conversions the table is
// written for: "%x %x %25s", then "%*[^ \t\n\v\f\r]" to skip the rest of an
// over-long mnemonic, then "%d". Reading stops at the first entry that
// fails, so where a failed step leaves the text does not matter.

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_space(TableReader& in, int& c) {
  while (is_space(c)) c = in.get();
}

int digit_value(int c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer as %x (base 16) or %d (base 10) reads it: white space, an
// optional sign, for base 16 an optional 0x or 0X after a leading 0, then
// digits; at least one digit, the leading 0 included (so a "0x" with no
// digit after it is the number 0). Its value is the one
// strtoul (for %x) or strtol (for %d) gives the text, saturated on overflow;
// only its low 16 bits are returned, the only ones an entry keeps. The base
// is a constant of each form, so that the overflow checks divide by a
// constant (the table is read at every start).
template <unsigned base>
bool scan_integer(TableReader& in, int& c, uint16_t& low_bits) {
  skip_space(in, c);
  bool negative = c == '-';
  if (c == '-' || c == '+') c = in.get();
  bool digits = false;
  if (c == '0') {
    digits = true;
    c = in.get();
    if (base == 16 && (c == 'x' || c == 'X')) c = in.get();
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  for (int digit; (digit = digit_value(c, base)) >= 0; c = in.get()) {
    digits = true;
    if (overflow || magnitude > UINT64_MAX / base ||
        magnitude * base > UINT64_MAX - static_cast<unsigned>(digit)) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + static_cast<unsigned>(digit);
  }
  if (!digits) return false;
  constexpr uint64_t long_max = INT64_MAX, long_min = uint64_t{1} << 63;
  uint64_t value;
  if (base == 16)
    value = overflow ? UINT64_MAX : negative ? 0 - magnitude : magnitude;
  else if (negative)
    value = overflow || magnitude > long_min ? long_min : 0 - magnitude;
  else
    value = overflow || magnitude > long_max ? long_max : magnitude;
  low_bits = static_cast<uint16_t>(value);
  return true;
}

// A %25s conversion: white space, then up to 25 characters other than white
// space.
bool scan_mnemonic(TableReader& in, int& c, char (&mnemonic)[26]) {
  skip_space(in, c);
  if (c == EOF) return false;
  size_t length = 0;
  do {
    mnemonic[length++] = static_cast<char>(c);
    c = in.get();
  } while (length < 25 && c != EOF && !is_space(c));
  mnemonic[length] = '\0';
  return true;
}

// A %*[^ \t\n\v\f\r] conversion: false only at the end of the text.
bool skip_rest_of_token(TableReader& in, int& c) {
  if (c == EOF) return false;
  while (c != EOF && !is_space(c)) c = in.get();
  return true;
}

bool scan_entry(TableReader& in, int& c, INSTR& entry) {
  uint16_t code, codeext, param;
  if (!scan_integer<16>(in, c, code) || !scan_integer<16>(in, c, codeext)) return false;
  if (!scan_mnemonic(in, c, entry.mnemonic) || !skip_rest_of_token(in, c)) return false;
  if (!scan_integer<10>(in, c, param)) return false;
  entry.code = code;
  entry.codeext = codeext;
  entry.param = param;
  entry.length = static_cast<uint8_t>(std::strlen(entry.mnemonic));
  return true;
}

}  // namespace

bool scan_entries(TableSource& source, Entries& entries, unsigned limit) {
  TableReader in(source);
  int c = in.get();
  while (entries.size() < limit) {
    // Zeroed: every byte of a mnemonic field is set (the listing copies
    // whole fields).
    INSTR entry{};
    if (!scan_entry(in, c, entry)) break;
    if (!entries.add(entry)) return false;
  }
  return true;
}

size_t TableText::read(char* buffer, size_t wanted) {
  size_t count = wanted < size - at ? wanted : size - at;
  std::memcpy(buffer, text + at, count);
  at += count;
  return count;
}

}  // namespace kestren
