// The reference table of one procedure: stack offsets in its frame mapped to
// readable labels (parameters, declared globals, call entries and references
// to external globals), rebuilt for every procedure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// While the header is read, an entry's value holds a position in its low 16
// bits and exactly one of these flags; relocation turns it into a stack offset.
constexpr uint32_t REF_PARAMETER = 0x01000000;
constexpr uint32_t REF_CALL = 0x02000000;
constexpr uint32_t REF_GLOBAL_REF = 0x04000000;
constexpr uint32_t REF_DECLARATION = 0x08000000;

// Stack offset at which the frame's declaration area begins.
constexpr uint16_t DECL_AREA_START = 0x12;

extern std::vector<std::string> ref;
extern std::vector<uint32_t> off;
// Entries of the current procedure; those at or past maxref are stale.
extern uint32_t maxref;

// Starts a new procedure's table: the next entry added is entry 0.
void clear_refs();
// Appends an entry with this value and returns its label, emptied, to fill.
std::string& add_ref(uint32_t value);
// Sets maxref to the number of entries added since clear_refs().
void close_refs();
// Relocates every current entry that carries the kind flag: its value becomes
// its low 16 bits plus `start` (plus 0 for declarations, whose positions are
// already stack offsets), with no reduction to 16 bits.
void maj_ref(uint32_t kind, uint16_t start);
// Writes the label of the first current entry whose value equals `value`,
// then a line end; only the line end when there is none.
void find_ref(uint16_t value);
