// Reference table storage, relocation and lookup. Lookup goes through an
// index of the first entry for each 16-bit value, rebuilt whenever the table
// changes, so its cost does not depend on the number of entries.
#include "procedure/reftable.h"

#include <cstring>

#include "output/listing.h"

std::vector<std::string> ref;
std::vector<uint32_t> off;
uint32_t maxref = 0;

namespace {

uint32_t added = 0;

// index_first[v] is valid when index_stamp[v] equals index_generation.
bool index_stale = true;
uint32_t index_generation = 0;
uint32_t index_stamp[0x10000];
uint32_t index_first[0x10000];

void build_index() {
  if (++index_generation == 0) {
    std::memset(index_stamp, 0, sizeof index_stamp);
    index_generation = 1;
  }
  for (uint32_t i = 0; i < maxref; ++i) {
    uint32_t value = off[i];
    if (value > 0xFFFF || index_stamp[value] == index_generation) continue;
    index_stamp[value] = index_generation;
    index_first[value] = i;
  }
  index_stale = false;
}

}  // namespace

void clear_refs() {
  added = 0;
  index_stale = true;
}

std::string& add_ref(uint32_t value) {
  if (added == off.size()) {
    off.push_back(value);
    ref.emplace_back();
  } else {
    off[added] = value;
    ref[added].clear();
  }
  index_stale = true;
  return ref[added++];
}

void close_refs() {
  maxref = added;
  index_stale = true;
}

void maj_ref(uint32_t kind, uint16_t start) {
  uint32_t amount = kind == REF_DECLARATION ? 0 : start;
  for (uint32_t i = 0; i < maxref; ++i) {
    if (off[i] & kind) off[i] = (off[i] & 0xFFFF) + amount;
  }
  index_stale = true;
}

void find_ref(uint16_t value) {
  if (index_stale) build_index();
  if (index_stamp[value] == index_generation) out.put(ref[index_first[value]].data(), ref[index_first[value]].size());
  out.ch('\n');
}
