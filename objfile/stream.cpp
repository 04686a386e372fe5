// Window-buffered reads on the module file, or on bytes held in memory.
#include "objfile/stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "objfile/listing.h"

InStream::~InStream() {
  if (fd >= 0) ::close(fd);
}

bool InStream::open(const char* path) {
  int opened = ::open(path, O_RDONLY | O_CLOEXEC);
  if (opened < 0) return false;
  if (fd >= 0) ::close(fd);
  fd = opened;
  name = path;
  memory = nullptr;
  // Not zeroed: a block's memory is first touched when a read fills it, so a
  // small module costs only the pages it occupies.
  block_data = std::make_unique_for_overwrite<unsigned char[]>(block_size * block_count);
  for (Block& block : blocks) block = Block{};
  window_start = 0;
  window_length = 0;
  cursor = 0;
  return true;
}

void InStream::open_memory(const unsigned char* bytes, size_t size, const char* label) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  name = label;
  memory = bytes;
  memory_size = size;
  window = bytes;
  window_start = 0;
  window_length = size;
  cursor = 0;
}

void InStream::end_of_file() {
  fatal("%s: unexpected end of file at position 0x%llx\n", name.c_str(),
        static_cast<unsigned long long>(tell()));
}

int InStream::load_block(uint64_t start) {
  int slot = 0;
  for (int i = 0; i < block_count; ++i) {
    if (blocks[i].start == start) return i;
    if (blocks[i].last_use < blocks[slot].last_use) slot = i;
  }
  Block& block = blocks[slot];
  unsigned char* data = block_data.get() + static_cast<size_t>(slot) * block_size;
  size_t length = 0;
  while (length < block_size) {
    ssize_t got = ::pread(fd, data + length, block_size - length, static_cast<off_t>(start + length));
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      block = Block{};
      fatal("%s: cannot read at position 0x%llx: %s\n", name.c_str(),
            static_cast<unsigned long long>(start + length), std::strerror(error));
    }
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  block.start = start;
  block.length = length;
  return slot;
}

void InStream::refill() {
  uint64_t position = tell();
  if (fd < 0) {
    if (memory == nullptr || position >= memory_size) end_of_file();
    window = memory;
    window_start = 0;
    window_length = memory_size;
    cursor = static_cast<size_t>(position);
    return;
  }
  uint64_t start = position - position % block_size;
  int slot = load_block(start);
  Block& block = blocks[slot];
  block.last_use = ++use_clock;
  window = block_data.get() + static_cast<size_t>(slot) * block_size;
  window_start = block.start;
  window_length = block.length;
  cursor = static_cast<size_t>(position - start);
  if (cursor >= window_length) end_of_file();
}
