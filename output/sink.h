// Where a listing goes: the caller of a decoding run passes a sink, and
// every byte of the listing reaches it through Listing's buffer. Standard
// output is one sink (output/console.h); a string and nothing are the others.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kestren {

class Sink {
 public:
  virtual ~Sink() = default;
  // Takes the next `size` bytes of the listing; throws Error when they
  // cannot be written.
  virtual void write(const char* data, size_t size) = 0;
  // True when the listing goes into this open file (a listing appended to
  // its own input would be read back while it is written).
  virtual bool is_file(std::FILE* file) const {
    (void)file;
    return false;
  }
};

// Collects the listing in memory.
class StringSink final : public Sink {
 public:
  void write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// Drops the listing (the fuzz targets format it all the same).
class NullSink final : public Sink {
 public:
  void write(const char*, size_t) override {}
};

}  // namespace kestren
