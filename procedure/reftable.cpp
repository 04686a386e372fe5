// Reference table storage, relocation and lookup. Lookup goes through an
// index of the first entry for each 16-bit value, built once per procedure
// after relocation, so its cost does not depend on the number of entries.
// The labels live in blocks of fixed size that are never moved, so a long
// list never holds two copies of itself while it grows.
#include "procedure/reftable.h"

#include <cstring>
#include <memory>
#include <vector>

#include "output/listing.h"

namespace kestren {

namespace {

struct Entry {
  uint32_t value;
  uint32_t label_at;  // block number * block_size + offset in the block
  uint16_t label_length;
};

constexpr size_t block_size = 1 << 16;

// The table is built once per procedure; nothing here is allocated before
// the first procedure is listed.
std::vector<Entry> entries;
std::vector<std::unique_ptr<char[]>> label_blocks;
size_t blocks_used = 0;   // blocks holding labels of this procedure
size_t block_fill = 0;    // bytes used in the last of them

// A value is current for a procedure when its stamp is that procedure's
// generation, so nothing needs clearing between procedures.
uint32_t generation = 0;

// kept_stamp[p][k]: an entry of kind k (bit number of its flag) with 16-bit
// position p is kept.
// The kinds of one position lie together, and an index entry's stamp beside
// its number: a procedure's positions are mostly close together, so they
// touch few pages of these tables, and each page touched is a page fault in
// the run of a small module.
uint32_t kept_stamp[0x10000][4];

// value_index[v].first is the number of the first entry with value v when
// value_index[v].stamp is the current generation.
struct IndexSlot {
  uint32_t stamp, first;
};
IndexSlot value_index[0x10000];

unsigned kind_number(uint32_t value) {
  if (value & REF_PARAMETER) return 0;
  if (value & REF_CALL) return 1;
  if (value & REF_GLOBAL_REF) return 2;
  return 3;
}

// Room for a label of `length` bytes (at most a block) in the blocks.
char* label_room(size_t length, uint32_t& at) {
  if (blocks_used == 0 || block_size - block_fill < length) {
    if (blocks_used == label_blocks.size()) label_blocks.emplace_back(new char[block_size]);
    ++blocks_used;
    block_fill = 0;
  }
  at = static_cast<uint32_t>((blocks_used - 1) * block_size + block_fill);
  char* room = label_blocks[blocks_used - 1].get() + block_fill;
  block_fill += length;
  return room;
}

std::string_view up_to_zero(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero == nullptr ? text : text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
}

}  // namespace

void clear_refs() {
  if (++generation == 0) {
    std::memset(kept_stamp, 0, sizeof kept_stamp);
    std::memset(value_index, 0, sizeof value_index);
    generation = 1;
  }
  entries.clear();
  blocks_used = 0;
  block_fill = 0;
}

bool add_ref(uint32_t value, std::initializer_list<std::string_view> parts) {
  uint32_t& kept = kept_stamp[value & 0xFFFF][kind_number(value)];
  if (kept == generation) return false;
  kept = generation;
  size_t length = 0;
  for (std::string_view part : parts) length += up_to_zero(part).size();
  Entry entry{value, 0, static_cast<uint16_t>(length)};
  char* label = label_room(length, entry.label_at);
  for (std::string_view part : parts) {
    part = up_to_zero(part);
    std::memcpy(label, part.data(), part.size());
    label += part.size();
  }
  entries.push_back(entry);
  return true;
}

void maj_ref(uint32_t kind, uint16_t start) {
  uint32_t amount = kind == REF_DECLARATION ? 0 : start;
  for (Entry& entry : entries) {
    if (entry.value & kind) entry.value = (entry.value & 0xFFFF) + amount;
  }
}

void index_refs() {
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t value = entries[i].value;
    if (value > 0xFFFF || value_index[value].stamp == generation) continue;
    value_index[value] = {generation, static_cast<uint32_t>(i)};
  }
}

void find_ref(uint16_t value, Listing& out) {
  if (value_index[value].stamp == generation) {
    const Entry& entry = entries[value_index[value].first];
    out.put(label_blocks[entry.label_at / block_size].get() + entry.label_at % block_size, entry.label_length);
  }
  out.ch('\n');
}

}  // namespace kestren
