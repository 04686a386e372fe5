// Listing sink: every byte of the listing goes through here on its way to
// standard output, and every fatal message goes through fatal() on its way to
// standard error after the listing written so far has been flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class Listing {
 public:
  void put(const char* text, size_t length) {
    if (length > sizeof buffer - used) {
      flush();
      if (length > sizeof buffer) {
        write_out(text, length);
        return;
      }
    }
    std::memcpy(buffer + used, text, length);
    used += length;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  // Writes the first `length` bytes of a fixed-size field. The whole field
  // is copied, a constant amount that needs no length-dependent steps; the
  // bytes past `length` are overwritten by what comes next.
  template <size_t Size>
  void put_field(const char (&field)[Size], size_t length) {
    static_assert(Size <= sizeof buffer);
    std::memcpy(room(Size), field, Size);
    used += length;
  }
  void ch(char c) {
    if (used == sizeof buffer) flush();
    buffer[used++] = c;
  }
  // printf "%*x": lower-case hexadecimal, right-aligned in `width` spaces.
  void hex(uint64_t value, int width);
  // printf "%*d": signed decimal, right-aligned in `width` spaces.
  void dec(int64_t value, int width = 0);
  void flush();

  // When set, the listing is formatted as usual but thrown away on flush.
  bool discard = false;

 private:
  // Room for `length` more bytes in the buffer (at most its size): where
  // they go. The caller writes them and adds them to `used`.
  char* room(size_t length) {
    if (length > sizeof buffer - used) make_room();
    return buffer + used;
  }
  // flush(), kept out of line so that the callers of room() stay small.
  [[gnu::noinline, gnu::cold]] void make_room();
  // Writes the spaces that pad a number wider than 64 columns, all but the
  // last `keep` columns of `width`.
  void pad_wide(int width, int keep);
  // Takes a number's right-aligned field of `count` characters in `width`
  // columns and returns its end; the digits are written backwards from there.
  char* number_field(int count, int width);
  void write_out(const char* text, size_t length);
  char buffer[1 << 16];
  size_t used = 0;
};

extern Listing out;

// Thrown instead of ending the process when fatal_throws is set (fuzzing and
// in-process drivers); the shipped tool always exits with status 1.
struct FatalStop {};
extern bool fatal_throws;
// When set, fatal messages are not written to standard error.
extern bool fatal_silent;

// Flushes the listing, writes one formatted line to standard error and ends
// the run with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one line to standard error after flushing the listing, so that the
// two streams keep their order on a terminal.
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
