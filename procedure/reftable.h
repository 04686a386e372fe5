// The reference table of one procedure: stack offsets in its frame mapped to
// readable labels (parameters, declared globals, call entries and references
// to external globals), rebuilt for every procedure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// While the header is read, an entry's value holds a position in its low 16
// bits and exactly one of these flags; relocation turns it into a stack offset.
constexpr uint32_t REF_PARAMETER = 0x01000000;
constexpr uint32_t REF_CALL = 0x02000000;
constexpr uint32_t REF_GLOBAL_REF = 0x04000000;
constexpr uint32_t REF_DECLARATION = 0x08000000;

// Stack offset at which the frame's declaration area begins.
constexpr uint16_t DECL_AREA_START = 0x12;

// The entries kept for the current procedure: off[i] is entry i's value,
// its label the bytes of `ref` from ref_start[i] to ref_start[i + 1].
//
// Relocation moves every entry of one kind by the same amount from the low
// 16 bits of its position, and lookup takes the first entry in table order
// (parameters, declarations, calls, global references) that matches a 16-bit
// offset. So of the entries of one kind with the same 16-bit position only
// the first can ever be found: only that one is kept, which bounds the table
// at 65536 entries a kind however long the lists in the file are.
extern std::vector<uint32_t> off;
extern std::vector<uint32_t> ref_start;
extern std::string ref;
// Entries kept for the current procedure.
extern uint32_t maxref;

// Starts a new procedure's table.
void clear_refs();
// Adds an entry with this value (kind flag and position) and a label made
// of `parts`, unless an entry of the same kind and position is already kept;
// false then, and nothing is added.
bool add_ref(uint32_t value, std::initializer_list<std::string_view> parts);
// Relocates every current entry that carries the kind flag: its value becomes
// its low 16 bits plus `start` (plus 0 for declarations, whose positions are
// already stack offsets), with no reduction to 16 bits.
void maj_ref(uint32_t kind, uint16_t start);
// Writes the label of the first current entry whose value equals `value`,
// then a line end; only the line end when there is none.
void find_ref(uint16_t value);
