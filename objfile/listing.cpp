// Buffered listing output with hand-rolled number formatting, and the single
// fatal-error path of the tool.
#include "objfile/listing.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Formats numbers into small stack buffers, pads them and appends them to one shared sink, whose
// bytes go to descriptor 1 when the buffer is flushed. message and fatal flush that sink before
// writing to standard error, and a failed write itself ends in fatal, so flushing can re-enter
// itself.
Listing out;
bool fatal_throws = false;
bool fatal_silent = false;

namespace {

void pad_and_put(Listing& sink, const char* digits, int count, int width) {
  static const char spaces[] = "                                ";
  while (width > count) {
    int gap = width - count;
    // spaces holds 32 characters, so a gap of 40 goes out as 32 and then 8.
    if (gap > 32) gap = 32;
    sink.put(spaces, static_cast<size_t>(gap));
    width -= gap;
  }
  sink.put(digits, static_cast<size_t>(count));
}

void vmessage(const char* format, va_list args) {
  out.flush();
  if (fatal_silent) return;
  std::vfprintf(stderr, format, args);
  std::fflush(stderr);
}

}  // namespace

void Listing::hex(uint64_t value, int width) {
  static const char digits[] = "0123456789abcdef";
  char text[16];
  int pos = 16;
  do {
    text[--pos] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  pad_and_put(*this, text + pos, 16 - pos, width);
}

void Listing::dec(int64_t value, int width) {
  char text[24];
  int pos = 24;
  // Negating as unsigned also covers INT64_MIN, whose magnitude 2^63 does not fit in int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    text[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[--pos] = '-';
  pad_and_put(*this, text + pos, 24 - pos, width);
}

void Listing::flush() {
  size_t length = used;
  // Emptied before the write: if that fails, fatal flushes again and must find nothing pending.
  used = 0;
  if (length != 0) write_out(buffer, length);
}

void Listing::write_out(const char* text, size_t length) {
  if (discard) return;
  while (length != 0) {
    ssize_t written = ::write(1, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      discard = true;  // nothing more can reach standard output
      fatal("Cannot write the listing: %s\n", std::strerror(error));
    }
    // write may accept fewer bytes than asked; the loop sends the rest.
    text += written;
    length -= static_cast<size_t>(written);
  }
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
  if (fatal_throws) throw FatalStop{};
  std::exit(1);
}
