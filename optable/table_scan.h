// Scanning the text of an opcode table (the format of OPLCMD.TAB) into its
// entries: the one reader of that format, used by the loader at run time
// and by the build's table maker.
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include "optable/optable.h"

namespace kestren {

// A growing store for the entries while they are scanned, which then
// becomes the table (at most twice the room the entries need, and no copy:
// at start-up every page written for the first time is a page fault).
// Nothing here throws bad_alloc: a failed allocation is the table's own
// message.
class Entries {
 public:
  bool add(const INSTR& entry) {
    if (count == capacity) {
      unsigned larger = capacity == 0 ? 512 : 2 * capacity;
      std::unique_ptr<INSTR[]> grown(new (std::nothrow) INSTR[larger]);
      if (!grown) return false;
      if (count != 0) std::memcpy(grown.get(), store.get(), count * sizeof(INSTR));
      store = std::move(grown);
      capacity = larger;
    }
    store[count++] = entry;
    return true;
  }
  unsigned size() const { return count; }
  const INSTR* data() const { return store.get(); }
  std::unique_ptr<INSTR[]> release() { return std::move(store); }

 private:
  std::unique_ptr<INSTR[]> store;
  unsigned count = 0, capacity = 0;
};

// Scans up to `limit` entries from an open source, stopping at the first
// entry that is not complete; false when an entry could not be stored.
bool scan_entries(TableSource& source, Entries& entries, unsigned limit);

}  // namespace kestren
