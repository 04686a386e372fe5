// Number formatting straight into the listing's buffer.
#include "output/listing.h"

#include <bit>

namespace kestren {

namespace {

const char hex_digits[] = "0123456789abcdef";
const char decimal_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int hex_length(uint64_t value) { return value == 0 ? 1 : (std::bit_width(value) + 3) / 4; }

int decimal_length(uint32_t value) {
  static const uint32_t powers[10] = {1u,      10u,      100u,      1000u,      10000u,
                                      100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
  // 1233 / 4096 is just above log10(2), so this is the number of digits or
  // one more, which the comparison corrects. Setting bit 0 changes no number
  // of digits but that of 0.
  uint32_t odd = value | 1;
  int estimate = static_cast<int>(std::bit_width(odd)) * 1233 >> 12;
  return estimate + 1 - (odd < powers[estimate] ? 1 : 0);
}

}  // namespace

// Numbers are written straight into the buffer: NUMBER_WIDTH spaces first,
// a constant-size store, then the digits over their end from the last digit
// back.
char* Listing::number_field(int count, int width) {
  size_t total = static_cast<size_t>(width > count ? width : count);
  if (static_cast<size_t>(NUMBER_WIDTH) > sizeof buffer - used) flush();
  char* start = buffer + used;
  std::memset(start, ' ', NUMBER_WIDTH);
  used += total;
  return start + total;
}

void Listing::hex(uint64_t value, int width) {
  char* end = number_field(hex_length(value), width);
  do {
    *--end = hex_digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
}

void Listing::dec(int32_t value, int width) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char* end = number_field(decimal_length(magnitude) + (value < 0 ? 1 : 0), width);
  // Two digits a step.
  while (magnitude >= 100) {
    uint32_t rest = magnitude / 100;
    end -= 2;
    std::memcpy(end, decimal_pairs + 2 * (magnitude - rest * 100), 2);
    magnitude = rest;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, decimal_pairs + 2 * magnitude, 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--end = '-';
}

void Listing::flush() {
  size_t length = used;
  used = 0;
  if (length != 0) sink->write(buffer, length);
}

}  // namespace kestren
