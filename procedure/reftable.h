// The reference table of one procedure: stack offsets in its frame mapped to
// readable labels (parameters, declared globals, call entries and references
// to external globals), rebuilt for every procedure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace kestren {

class Listing;

// While the header is read, an entry's value holds a position in its low 16
// bits and exactly one of these flags; relocation turns it into a stack offset.
constexpr uint32_t REF_PARAMETER = 0x01000000;
constexpr uint32_t REF_CALL = 0x02000000;
constexpr uint32_t REF_GLOBAL_REF = 0x04000000;
constexpr uint32_t REF_DECLARATION = 0x08000000;

// The table of the procedure being listed. The listing printer holds one:
// its header pass fills it, and its code pass (or the code printer it is
// handed to) looks offsets up in it.
class RefTable {
 public:
  RefTable();
  ~RefTable();
  RefTable(RefTable&&) noexcept;
  RefTable& operator=(RefTable&&) noexcept;

  // Starts a new procedure's table.
  void clear_refs();
  // Adds an entry with this value (kind flag and position) and a label made
  // of `parts` (each up to its first zero byte), unless an entry of the same
  // kind and position is already kept; false then, and nothing is added.
  //
  // Relocation moves every entry of one kind by the same amount from the low
  // 16 bits of its position, and lookup takes the first entry in table order
  // (parameters, declarations, calls, global references) that matches a 16-bit
  // offset. So of the entries of one kind with the same 16-bit position only
  // the first can ever be found: only that one is kept, which bounds the table
  // at 65536 entries a kind however long the lists in the file are.
  bool add_ref(uint32_t value, std::initializer_list<std::string_view> parts);
  // Relocates every current entry that carries the kind flag: its value becomes
  // its low 16 bits plus `start` (plus 0 for declarations, whose positions are
  // already stack offsets), with no reduction to 16 bits.
  void maj_ref(uint32_t kind, uint16_t start);
  // Builds the lookup index; called once the last relocation is done, before
  // the first find_ref.
  void index_refs();
  // Writes the label of the first current entry whose value equals `value`,
  // then a line end; only the line end when there is none.
  void find_ref(uint16_t value, Listing& out) const;

 private:
  struct Entry {
    uint32_t value;
    uint32_t label_at;  // block number * block_size + offset in the block
    uint16_t label_length;
  };
  struct Stamps;
  struct FreeStamps {
    void operator()(Stamps* stamps) const;
  };
  char* label_room(size_t length, uint32_t& at);

  std::vector<Entry> entries;
  std::vector<std::unique_ptr<char[]>> label_blocks;
  size_t blocks_used = 0;  // blocks holding labels of this procedure
  size_t block_fill = 0;   // bytes used in the last of them
  // A value is current for a procedure when its stamp is that procedure's
  // generation, so nothing needs clearing between procedures.
  uint32_t generation = 0;
  std::unique_ptr<Stamps, FreeStamps> stamps;  // made by the first clear_refs
};

}  // namespace kestren
