// The input stream shared by every decoding stage: a module file read through
// a cache of small blocks, or bytes in memory, with absolute seeks and
// sequential byte reads. It is the only code that touches the input's bytes,
// so it alone decides what happens when a read runs off the end of the
// input: it throws the Error that names the position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

namespace kestren {

class InStream {
 public:
  InStream() = default;
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  ~InStream();

  // Opens a file for reading; false (with errno set) when it cannot be
  // opened. Input that cannot seek (a pipe) is first copied to a temporary
  // file; a copy that fails throws the Error that says why.
  // Messages name the file as given, with its control characters escaped.
  bool open(const char* path);
  // Reads from bytes held in memory instead of a file; the bytes must outlive
  // the stream.
  void open_memory(const unsigned char* bytes, size_t size, const char* name);
  // The open file, when the input is one.
  std::FILE* file() const { return input; }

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
  // The input's size in bytes, fixed when it was opened.
  uint64_t length() const { return size; }

  uint8_t next() {
    if (cursor == window_length) refill();
    return window[cursor++];
  }

 private:
  [[noreturn]] void end_of_file();
  [[noreturn]] void read_error(uint64_t position, int error);
  void refill();
  size_t load_block(uint64_t number);
  void reset_cache();

  // The file is cached in small aligned blocks, least recently used first
  // out: a read that misses costs one small read, whatever the pattern of
  // seeks between the procedure table and the procedures, and 1 MiB holds
  // the working set of any ordinary module.
  static constexpr size_t block_size = 4096;
  static constexpr size_t block_count = 256;
  struct Block {
    uint64_t number = UINT64_MAX;
    size_t length = 0;
    size_t newer = 0, older = 0;  // the use order, a ring through all slots
  };

  std::string name;
  std::FILE* input = nullptr;
  uint64_t size = 0;
  const unsigned char* memory = nullptr;
  std::unique_ptr<unsigned char[]> block_data;
  std::unique_ptr<Block[]> blocks;
  std::unordered_map<uint64_t, size_t> slot_of;
  size_t newest = 0;
  const unsigned char* window = nullptr;
  uint64_t window_start = 0;
  size_t window_length = 0;
  size_t cursor = 0;
};

}  // namespace kestren
