// The input stream shared by every decoding stage: a module file read through
// one window buffer, with absolute seeks and sequential byte reads. It is the
// only code that touches the input's bytes, so it alone decides what happens
// when a read runs off the end of the file: the run ends with one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class InStream {
 public:
  InStream() = default;
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  ~InStream();

  // Opens a file for reading; false (with errno set) when it cannot be opened.
  bool open(const char* path);
  // Reads from bytes held in memory instead of a file; the bytes must outlive
  // the stream.
  void open_memory(const unsigned char* bytes, size_t size, const char* name);

  // Absolute seek. Seeking past the end is allowed; the next read fails.
  void seek(uint64_t position) {
    if (position >= window_start && position - window_start <= window_length) {
      cursor = static_cast<size_t>(position - window_start);
    } else {
      window_start = position;
      window_length = 0;
      cursor = 0;
    }
  }
  uint64_t tell() const { return window_start + cursor; }

  uint8_t next() {
    if (cursor == window_length) refill();
    return window[cursor++];
  }

 private:
  [[noreturn]] void end_of_file();
  void refill();
  int load_block(uint64_t start);

  // A file is cached in a few aligned blocks, so that the walk can move
  // between the procedure table and the procedures without reading again.
  static constexpr size_t block_size = 64 * 1024;
  static constexpr int block_count = 4;
  struct Block {
    uint64_t start = UINT64_MAX;
    size_t length = 0;
    uint64_t last_use = 0;
  };

  std::string name;
  int fd = -1;
  const unsigned char* memory = nullptr;
  size_t memory_size = 0;
  std::unique_ptr<unsigned char[]> block_data;
  Block blocks[block_count];
  uint64_t use_clock = 0;
  const unsigned char* window = nullptr;
  uint64_t window_start = 0;
  size_t window_length = 0;
  size_t cursor = 0;
};
