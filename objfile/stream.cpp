// Block-cached reads on the module file, or on bytes held in memory.
#include "objfile/stream.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "objfile/pipe_copy.h"
#include "output/error.h"
#include "output/escaped_name.h"
#include "platform/platform.h"

namespace kestren {

// Serves bytes from a window that the inline reader walks with a cursor; when the cursor reaches
// the window's end, refill supplies the next one. For a file the window is one cached block, for
// memory the whole input. window_start + cursor is the absolute position throughout, so a seek
// outside the window only sets an empty window there and leaves the reading to the next byte. open
// or open_memory must come before any read.
InStream::~InStream() {
  if (input != nullptr) std::fclose(input);
}

bool InStream::open(const char* path) {
  std::FILE* opened = std::fopen(path, "rb");
  if (opened == nullptr) return false;
  std::string label = escaped_name(path);
  uint64_t end = 0;
  if (!platform::seek_end(opened, end)) {
    PipeCopy copy = copy_to_temporary(opened);
    std::fclose(opened);
    if (copy.trouble != PipeCopy::none) fail("%s", pipe_copy_trouble(copy, label).c_str());
    opened = copy.file;
    end = copy.size;
  }
  // The old input is closed only now, so a path that cannot be opened or copied leaves the stream
  // on its previous input.
  if (input != nullptr) std::fclose(input);
  input = opened;
  size = end;
  name = std::move(label);
  memory = nullptr;
  reset_cache();
  return true;
}

void InStream::open_memory(const unsigned char* bytes, size_t length, const char* label) {
  if (input != nullptr) std::fclose(input);
  input = nullptr;
  name = escaped_name(label);
  memory = bytes;
  size = length;
  window = bytes;
  window_start = 0;
  window_length = length;
  cursor = 0;
}

void InStream::reset_cache() {
  if (!block_data) {
    // Not zeroed: a block's memory is first touched when a read fills it,
    // so a small module costs only the pages it occupies.
    block_data.reset(new unsigned char[block_size * block_count]);
    blocks.reset(new Block[block_count]);
    slot_of.reserve(2 * block_count);
  }
  slot_of.clear();
  for (size_t i = 0; i < block_count; ++i) {
    blocks[i] = Block{};
    // The ring starts as 0, 1, ... 255 and back to 0; with newest at 255, slot 0 is the first to
    // be filled.
    blocks[i].newer = (i + 1) % block_count;
    blocks[i].older = (i + block_count - 1) % block_count;
  }
  newest = block_count - 1;
  window = nullptr;
  window_start = 0;
  window_length = 0;
  cursor = 0;
}

void InStream::end_of_file() {
  fail("%s: unexpected end of file at position 0x%llx (the file has 0x%llx bytes)", name.c_str(),
       static_cast<unsigned long long>(tell()), static_cast<unsigned long long>(size));
}

void InStream::read_error(uint64_t position, int error) {
  fail("%s: cannot read at position 0x%llx: %s", name.c_str(), static_cast<unsigned long long>(position),
       std::strerror(error));
}

// The slot that holds block `number`, read in on a miss into the least
// recently used slot; it becomes the most recently used.
size_t InStream::load_block(uint64_t number) {
  size_t slot;
  auto found = slot_of.find(number);
  if (found != slot_of.end()) {
    slot = found->second;
  } else {
    slot = blocks[newest].newer;  // the least recently used
    Block& block = blocks[slot];
    if (block.number != UINT64_MAX) slot_of.erase(block.number);
    // The slot counts as empty until the read succeeds, since read_error throws with the old bytes
    // perhaps partly overwritten.
    block.number = UINT64_MAX;
    uint64_t start = number * block_size;
    // The last block may be short: with size 5000, block 1 starts at 4096 and 904 bytes are
    // wanted. refill has checked the position against size, so the subtraction cannot wrap.
    size_t wanted = size - start < block_size ? static_cast<size_t>(size - start) : block_size;
    unsigned char* data = block_data.get() + slot * block_size;
    int error;
    size_t got = platform::read_at(input, start, data, wanted, error);
    if (error != 0) read_error(start + got, error);
    block.number = number;
    block.length = got;
    slot_of.emplace(number, slot);
  }
  if (slot != newest) {
    // The oldest slot already follows newest in the ring, so moving newest onto it is enough; only
    // a hit elsewhere needs relinking.
    if (slot != blocks[newest].newer) {
      Block& block = blocks[slot];
      blocks[block.older].newer = block.newer;
      blocks[block.newer].older = block.older;
      size_t oldest = blocks[newest].newer;
      block.older = newest;
      block.newer = oldest;
      blocks[newest].newer = slot;
      blocks[oldest].older = slot;
    }
    newest = slot;
  }
  return slot;
}

void InStream::refill() {
  uint64_t position = tell();
  if (position >= size) end_of_file();
  // A seek past the end empties the window; this restores it when a later seek comes back.
  if (memory != nullptr) {
    window = memory;
    window_start = 0;
    window_length = static_cast<size_t>(size);
    cursor = static_cast<size_t>(position);
    return;
  }
  uint64_t number = position / block_size;
  size_t slot = load_block(number);
  window = block_data.get() + slot * block_size;
  window_start = number * block_size;
  window_length = blocks[slot].length;
  cursor = static_cast<size_t>(position - window_start);
  // The file was shorter than when it was opened.
  if (cursor >= window_length) end_of_file();
}

}  // namespace kestren
