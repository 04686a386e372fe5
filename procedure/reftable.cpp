// Reference table storage, relocation and lookup. Lookup goes through an
// index of the first entry for each 16-bit value, rebuilt whenever the table
// changes, so its cost does not depend on the number of entries.
#include "procedure/reftable.h"

#include <cstring>

#include "output/listing.h"

std::vector<uint32_t> off;
std::vector<uint32_t> ref_start{0};
std::string ref;
uint32_t maxref = 0;

namespace {

// A value is current for a procedure when its stamp is that procedure's
// generation, so nothing needs clearing between procedures.
uint32_t generation = 0;

// kept_stamp[k][p]: an entry of kind k (bit number of its flag) with 16-bit
// position p is kept.
uint32_t kept_stamp[4][0x10000];

// index_first[v] is valid when index_stamp[v] equals index_generation.
bool index_stale = true;
uint32_t index_generation = 0;
uint32_t index_stamp[0x10000];
uint32_t index_first[0x10000];

unsigned kind_number(uint32_t value) {
  if (value & REF_PARAMETER) return 0;
  if (value & REF_CALL) return 1;
  if (value & REF_GLOBAL_REF) return 2;
  return 3;
}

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
  if (++generation == 0) {
    std::memset(kept_stamp, 0, sizeof kept_stamp);
    generation = 1;
  }
  off.clear();
  ref_start.resize(1);
  ref.clear();
  maxref = 0;
  index_stale = true;
}

bool add_ref(uint32_t value, std::initializer_list<std::string_view> parts) {
  uint32_t& kept = kept_stamp[kind_number(value)][value & 0xFFFF];
  if (kept == generation) return false;
  kept = generation;
  for (std::string_view part : parts) ref.append(part);
  off.push_back(value);
  ref_start.push_back(static_cast<uint32_t>(ref.size()));
  maxref = static_cast<uint32_t>(off.size());
  index_stale = true;
  return true;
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
  if (index_stamp[value] == index_generation) {
    uint32_t i = index_first[value];
    out.put(ref.data() + ref_start[i], ref_start[i + 1] - ref_start[i]);
  }
  out.ch('\n');
}
