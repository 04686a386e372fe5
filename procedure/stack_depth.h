// The deepest the stack gets in a procedure, as the ER5 translator counts it
// for the procedure header ("Size local stack", Procedure::stack_depth).
//
// The rule:
// - The count starts at 0 at every statement (the stack is empty between
//   statements, so branches need no flow analysis: the code is replayed in
//   order). Each instruction first pops what it takes, then pushes its
//   result; after every push the count is compared with the maximum, which
//   the header holds (inside expressions too).
// - Each entry on the stack counts by what it is: an integer 2, a long 4, a
//   float 8, a string 0, a left reference 6 (a variable, array element or
//   field pushed to be written: 04-07, 0C-0F, 14-17, 1C-1F, 24-27).
// - An instruction that replaces the top entry pops it and pushes its result
//   at the result's own size, with no exception: ADDR turns a reference (6)
//   into a long (4) for a function's or a statement's by-reference argument
//   alike, and so do conversions, unary operators, element and field access.
// - Pushes the translator adds count like written ones: the type byte after
//   each procedure argument (4F t, 2), the index 1 of a%(), gPEEKLINE's
//   mode, dFILE's UIDs. Operand bytes, TRAP, ONERR, GOTO and the returns
//   count nothing; a call (procedure, function, OPX, @) removes its
//   arguments and adds its result, with the entries of opsource.tab's stack
//   column.
// This gives the recorded depth in every procedure the ER5 translator
// wrote. Another translator leaves the count as it was where an instruction
// replaces the top entry with a smaller one (ADDR stays 6): its modules
// record more in some procedures (key.opo's MAIN: 12 for KEYA(s%,k%()),
// where this count gives 10).
// kestren-tran takes each header's depth from this replay over the code it
// wrote; kestren-src checks a module's headers with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "objfile/module.h"
#include "optable/opsource.h"

namespace kestren {

// The translator's count for one stack entry (see above).
int counted_size(StackEffect::Push entry);

// What a module does not say about an OPX call: its argument count and
// result type (from the OPX's declaration, or inferred by the caller).
struct OpxSignature {
  int arguments = 0;
  ValueType result = ValueType::Float;
};
using OpxSignatures = std::function<std::optional<OpxSignature>(uint8_t opx_index, uint16_t ordinal)>;

struct StackDepth {
  uint32_t max_depth = 0;  // as far as the replay got
  // Empty when the whole code was replayed; otherwise why it stopped (an
  // unknown opcode, a q byte no source gives, a pop from an empty stack, a
  // statement that leaves something on the stack, an OPX call without a
  // signature, a call entry that does not exist), at code offset `offset`.
  std::string problem;
  uint16_t offset = 0;
  bool complete() const { return problem.empty(); }
};

// How the count treats an instruction that replaces the top entry with a
// smaller one (ADDR, long to integer, float to integer): the ER5 translator
// counts the smaller entry; another translator leaves the count as it was
// (its modules record at most that much).
enum class StackCount : uint8_t { Er5, NoShrink };

// Replays `code` (the procedure's decoded instructions, Instruction::entry
// indexing OPLCMD.TAB rows in table order, the same order as `table`'s
// rows) and returns the depth the translator records in the header.
StackDepth translator_stack_depth(const Procedure& procedure, std::span<const Instruction> code,
                                  const OpSourceTable& table = OpSourceTable::builtin(),
                                  const OpxSignatures& opx = nullptr, StackCount count = StackCount::Er5);

}  // namespace kestren
