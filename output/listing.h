// The listing's formatter: text and numbers go into one buffer, which is
// handed to the sink the caller gave whenever it is full and at flush().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/sink.h"

namespace kestren {

class Listing {
 public:
  explicit Listing(Sink& sink) : sink(&sink) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  void put(const char* text, size_t length) {
    if (length > sizeof buffer - used) {
      flush();
      if (length > sizeof buffer) {
        sink->write(text, length);
        return;
      }
    }
    std::memcpy(buffer + used, text, length);
    used += length;
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put(const char* text) { put(text, std::strlen(text)); }
  // Writes the first `length` bytes of a fixed-size field. The whole field
  // is copied, a constant amount that needs no length-dependent steps; the
  // bytes past `length` are overwritten by what comes next. (For the
  // mnemonics: about 15% of the listing's time against a copy of `length`
  // bytes.)
  template <size_t Size>
  void put_field(const char (&field)[Size], size_t length) {
    static_assert(Size <= sizeof buffer);
    if (Size > sizeof buffer - used) flush();
    std::memcpy(buffer + used, field, Size);
    used += length;
  }
  void ch(char c) {
    if (used == sizeof buffer) flush();
    buffer[used++] = c;
  }
  // printf "%*x": lower-case hexadecimal, right-aligned in `width` spaces
  // (a width of at most NUMBER_WIDTH).
  void hex(uint64_t value, int width);
  // printf "%*d": signed decimal, right-aligned in `width` spaces. Every
  // number the listing prints in decimal fits in 32 bits.
  void dec(int32_t value, int width = 0);
  // Hands what the buffer holds to the sink.
  void flush();
  // Flushes, then writes to another sink from here on.
  void retarget(Sink& to) {
    flush();
    sink = &to;
  }

  // The widest field a number is padded to; the listing's widest is 8.
  static constexpr int NUMBER_WIDTH = 32;

 private:
  // Takes a number's right-aligned field of `count` characters in `width`
  // columns and returns its end; the digits are written backwards from there.
  char* number_field(int count, int width);
  // 64 KiB. Only the pages written are ever touched, so a small listing
  // costs no more page faults than with a smaller buffer (a run on a 1 KiB
  // module: medians of 664 and 627 us, against 688 and 673 us with 16 KiB),
  // while a long listing into a pipe makes a quarter of the write calls (538
  // and 557 MB/s, against 481 and 449 MB/s with 16 KiB).
  char buffer[1 << 16];
  size_t used = 0;
  Sink* sink;
};

}  // namespace kestren
