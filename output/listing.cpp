// Buffered listing output with hand-rolled number formatting, and the single
// fatal-error path of the tool.
#include "output/listing.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"

Listing out;
bool in_process = false;

namespace {

const char hex_digits[] = "0123456789abcdef";
const char decimal_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int hex_length(uint64_t value) { return value == 0 ? 1 : (std::bit_width(value) + 3) / 4; }

int decimal_length(uint64_t value) {
  static const uint64_t powers[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                      100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                      1000000000000ull, 10000000000000ull, 100000000000000ull,
                                      1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                      1000000000000000000ull, 10000000000000000000ull};
  // 1233 / 4096 is just above log10(2), so this is the number of digits or
  // one more, which the comparison corrects. Setting bit 0 changes no number
  // of digits but that of 0.
  uint64_t odd = value | 1;
  int estimate = static_cast<int>(std::bit_width(odd)) * 1233 >> 12;
  return estimate + 1 - (odd < powers[estimate] ? 1 : 0);
}

// Writes the digits of `value` backwards, ending just before `end`; returns
// where they start. Two digits a step, in the narrowest type that holds it.
template <typename Unsigned>
char* put_decimal_digits(char* end, Unsigned value) {
  while (value >= 100) {
    Unsigned rest = value / 100;
    end -= 2;
    std::memcpy(end, decimal_pairs + 2 * (value - rest * 100), 2);
    value = rest;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, decimal_pairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Messages are formatted first and written in one go, waited out like the
// listing when standard error is a full non-blocking pipe. Nothing is
// allocated for a message that fits the buffer, the out-of-memory one
// included.
void vmessage(const char* format, va_list args) {
  out.flush();
  if (in_process) return;
  char buffer[1024];
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  const char* text = buffer;
  std::unique_ptr<char[]> longer;
  if (static_cast<size_t>(length) >= sizeof buffer) {
    longer.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (longer) {
      std::vsnprintf(longer.get(), static_cast<size_t>(length) + 1, format, again);
      text = longer.get();
    } else {
      length = sizeof buffer - 1;  // cut, and still one line
      buffer[length - 1] = '\n';
    }
  }
  va_end(again);
  platform::write_all(stderr, text, static_cast<size_t>(length));
}

}  // namespace

// Numbers are written straight into the buffer: NUMBER_WIDTH spaces first,
// a constant-size store, then the digits over their end from the last digit
// back.
char* Listing::number_field(int count, int width) {
  size_t total = static_cast<size_t>(width > count ? width : count);
  char* start = room(NUMBER_WIDTH);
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

void Listing::dec(int64_t value, int width) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* end = number_field(decimal_length(magnitude) + (value < 0 ? 1 : 0), width);
  if (magnitude <= UINT32_MAX) {
    end = put_decimal_digits(end, static_cast<uint32_t>(magnitude));
  } else {
    end = put_decimal_digits(end, magnitude);
  }
  if (value < 0) *--end = '-';
}

void Listing::make_room() { flush(); }

void Listing::flush() {
  size_t length = used;
  used = 0;
  if (length != 0) write_out(buffer, length);
}

int Listing::try_flush() {
  size_t length = used;
  used = 0;
  if (length != 0) send(buffer, length);
  return failure;
}

void Listing::write_out(const char* text, size_t length) {
  int error = send(text, length);
  if (error != 0 && !deferring) fatal("Cannot write the listing: %s\n", std::strerror(error));
}

int Listing::send(const char* text, size_t length) {
  if (in_process || failure != 0) return failure;
  failure = platform::write_all(stdout, text, length);  // once failed, nothing more is written
  return failure;
}

void message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
}

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(format, args);
  va_end(args);
  if (in_process) throw FatalStop{};
  std::exit(1);
}
