// Listing sink: every byte of the listing goes through here on its way to
// standard output, and every fatal message goes through fatal() on its way to
// standard error after the listing written so far has been flushed. This is
// the bottom of the tool: everything else uses it, and it uses nothing else.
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
  // printf "%*x": lower-case hexadecimal, right-aligned in `width` spaces
  // (a width of at most NUMBER_WIDTH).
  void hex(uint64_t value, int width);
  // printf "%*d": signed decimal, right-aligned in `width` spaces.
  void dec(int64_t value, int width = 0);
  void flush();
  // From now on a write that fails does not end the run: the listing stops
  // there, and try_flush() tells.
  void defer_failures() { deferring = true; }
  // Flushes and gives the error number of the first write that failed (0
  // when none), without ending the run.
  int try_flush();

  // The widest field a number is padded to; the listing's widest is 8.
  static constexpr int NUMBER_WIDTH = 32;

 private:
  // Room for `length` more bytes in the buffer (at most its size): where
  // they go. The caller writes them and adds them to `used`.
  char* room(size_t length) {
    if (length > sizeof buffer - used) make_room();
    return buffer + used;
  }
  // flush(), kept out of line so that the callers of room() stay small.
  void make_room();
  // Takes a number's right-aligned field of `count` characters in `width`
  // columns and returns its end; the digits are written backwards from there.
  char* number_field(int count, int width);
  void write_out(const char* text, size_t length);
  // Writes to standard output; 0, or the error number once it has failed.
  int send(const char* text, size_t length);
  char buffer[1 << 16];
  size_t used = 0;
  // The error number of the write to standard output that failed; nothing
  // more is written to it after one.
  int failure = 0;
  bool deferring = false;
};

extern Listing out;

// In-process runs (the fuzz targets and their replay drivers): a fatal
// condition throws FatalStop instead of ending the process and writes nothing
// to standard error, and the listing is formatted as usual but never written.
// The shipped tool never sets it.
extern bool in_process;
struct FatalStop {};

// Flushes the listing, writes one formatted line to standard error and ends
// the run with status 1.
[[noreturn]] void fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes one line to standard error after flushing the listing, so that the
// two streams keep their order on a terminal.
void message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
