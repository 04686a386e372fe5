// The deepest the stack gets in a procedure, as the ER5 translator counts it
// for the procedure header ("Size local stack", Procedure::stack_depth).
//
// The rule (checked on all 76 procedures of the 32 ER5 corpus modules):
// - Each entry on the stack counts by what it is: an integer 2, a long 4, a
//   float 8, a string 0, a left reference 6 (a variable, array element or
//   field pushed to be written: 04-07, 0C-0F, 14-17, 1C-1F, 24-27). The type
//   byte after each procedure argument (4F t) is an integer, 2.
// - Every instruction removes what it pops and adds what it pushes, with the
//   entries of opsource.tab's stack column; a call (procedure, function,
//   OPX, @) removes its arguments and adds its result. The header holds the
//   maximum of the sum over the procedure. The stack is empty between
//   statements, so branches need no flow analysis: the code is replayed in
//   order.
// - A by-reference argument of a FUNCTION (a "ref" argument in the
//   template: KEYA, KEYC, PARSE$, IOA, IOC, IOOPEN, MENU(init%), ...) keeps
//   counting as the reference, 6, after its ADDR: the translator does not
//   count the ADDR it writes for it. The ADDR of a by-reference argument of
//   a keyword STATEMENT (GETEVENT32, GETEVENTA32, gINFO32, ...) and an ADDR
//   written in the source count as usual: the reference is replaced by a
//   long, 4.
//   This is what makes key.opo's MAIN 12: KEYA(stat%,key%()) pushes stat%'s
//   reference (6) and its ADDR (still 6), the index 1 (8), key%()'s element
//   reference (8 - 2 + 6 = 12). Counted as a long the first ADDR would give
//   10, as the plain rule says; dupreq.opo's MAIN has the same bytes with the
//   statement GETEVENTA32 and records 10, so the difference is the function.
//   Corpus cases: key MAIN (12), key C (6), parse TPARSE (12) for functions;
//   dupreq MAIN, tool GO, makefont FONT, ginfo32 GINF/COLORINFO for
//   statements. An explicit ADDR(x) as a function's value argument (e.g.
//   PEEKW(ADDR(x%))) has no corpus instance: it is counted as 4.
// The translator counts this while it writes the code; kestren-tran counts
// the same way, and this replay checks a module's header against its code.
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

// Replays `code` (the procedure's decoded instructions, Instruction::entry
// indexing OPLCMD.TAB rows in table order, the same order as `table`'s
// rows) and returns the depth the translator records in the header.
StackDepth translator_stack_depth(const Procedure& procedure, std::span<const Instruction> code,
                                  const OpSourceTable& table = OpSourceTable::builtin(),
                                  const OpxSignatures& opx = nullptr);

}  // namespace kestren
