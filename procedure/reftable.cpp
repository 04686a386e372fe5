// Reference table storage, relocation and lookup. Lookup goes through an
// index of the first entry for each 16-bit value, built once per procedure
// after relocation, so its cost does not depend on the number of entries.
// The labels live in blocks of fixed size that are never moved, so a long
// list never holds two copies of itself while it grows.
#include "procedure/reftable.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "output/listing.h"

namespace kestren {

namespace {

constexpr size_t block_size = 1 << 16;

unsigned kind_number(uint32_t value) {
  if (value & REF_PARAMETER) return 0;
  if (value & REF_CALL) return 1;
  if (value & REF_GLOBAL_REF) return 2;
  return 3;
}

std::string_view up_to_zero(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero == nullptr ? text
                         : text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
}

}  // namespace

// kept_stamp[p][k]: an entry of kind k (bit number of its flag) with 16-bit
// position p is kept. value_index[v].first is the number of the first entry
// with value v when value_index[v].stamp is the current generation.
// The kinds of one position lie together, and an index entry's stamp beside
// its number: a procedure's positions are mostly close together, so they
// touch few pages of these tables, and each page touched is a page fault in
// the run of a small module.
struct RefTable::Stamps {
  uint32_t kept_stamp[0x10000][4];
  struct IndexSlot {
    uint32_t stamp, first;
  } value_index[0x10000];
};

void RefTable::FreeStamps::operator()(Stamps* stamps) const { std::free(stamps); }

RefTable::RefTable() = default;
RefTable::~RefTable() = default;
RefTable::RefTable(RefTable&&) noexcept = default;
RefTable& RefTable::operator=(RefTable&&) noexcept = default;

// Room for a label of `length` bytes (at most a block) in the blocks.
char* RefTable::label_room(size_t length, uint32_t& at) {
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

void RefTable::clear_refs() {
  // Zeroed when made, by calloc: the memory comes from the system untouched,
  // and a page is touched only when a procedure uses it.
  if (!stamps) {
    stamps.reset(static_cast<Stamps*>(std::calloc(1, sizeof(Stamps))));
    if (!stamps) throw std::bad_alloc();
  }
  if (++generation == 0) {
    std::memset(stamps.get(), 0, sizeof(Stamps));
    generation = 1;
  }
  entries.clear();
  blocks_used = 0;
  block_fill = 0;
}

bool RefTable::add_ref(uint32_t value, std::initializer_list<std::string_view> parts) {
  uint32_t& kept = stamps->kept_stamp[value & 0xFFFF][kind_number(value)];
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

void RefTable::maj_ref(uint32_t kind, uint16_t start) {
  uint32_t amount = kind == REF_DECLARATION ? 0 : start;
  for (Entry& entry : entries) {
    if (entry.value & kind) entry.value = (entry.value & 0xFFFF) + amount;
  }
}

void RefTable::index_refs() {
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t value = entries[i].value;
    if (value > 0xFFFF || stamps->value_index[value].stamp == generation) continue;
    stamps->value_index[value] = {generation, static_cast<uint32_t>(i)};
  }
}

void RefTable::find_ref(uint16_t value, Listing& out) const {
  if (stamps && stamps->value_index[value].stamp == generation) {
    const Entry& entry = entries[stamps->value_index[value].first];
    out.put(label_blocks[entry.label_at / block_size].get() + entry.label_at % block_size,
            entry.label_length);
  }
  out.ch('\n');
}

}  // namespace kestren
