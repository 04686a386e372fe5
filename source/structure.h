// Control flow from the translator's own patterns (offsets relative to the
// branching opcode; a condition ends in BranchIfFalse):
//   IF c ... [ELSE ...] ENDIF   [c] 5B→F, body, [BF→X,] F: else-body, X:
//                               (the jump to X only when ELSE/ELSEIF follows)
//   WHILE c ... ENDWH           T: [c] 5B→E, body, BF→T, E:
//   DO ... UNTIL c              T: body, C: [c] 5B→T, E:
//   BREAK / CONTINUE            BF→E / BF→C (WHILE: BF→T) of the innermost loop
// ELSEIF is ELSE with a lone IF in it (the same bytes). Any other jump is a
// GOTO to a label; a label is placed before the statement it lands on, or
// at the end of a body when it lands on a jump the structure owns (the
// jump to ENDIF before an ELSE, ENDWH, the condition of an UNTIL).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "source/statement.h"

namespace kestren::rebuild {

struct Node {
  enum class Kind : uint8_t {
    Statement,  // text
    Label,      // label
    If,         // branches (condition, body); else_body when has_else
    While,      // text = condition, body
    Do,         // body, text = condition
    Vector,     // text = index, labels
    Goto,       // label
    Break,
    Continue,
    OnErr,          // label, or OFF when empty
    Bad,            // item: REM lines
    DefaultReturn,  // the return the translator adds at ENDP: no text
  };
  Kind kind = Kind::Statement;
  Text text;
  std::vector<Node> body;
  struct Branch {
    Text condition;
    std::vector<Node> body;
    int32_t else_jump = -1;     // offset of the jump to ENDIF after this body
    uint16_t else_to = 0;       // and the offset after it
    uint16_t from = 0, to = 0;  // the condition's code
  };
  std::vector<Branch> branches;
  bool has_else = false;
  std::vector<Node> else_body;
  std::string label;
  std::vector<std::string> labels;
  const Item* item = nullptr;
  uint16_t start = 0;      // code offset where the node's code starts
  int32_t inner_end = -1;  // While: offset of BF→T; Do: offset of the UNTIL condition
  uint16_t head_to = 0;    // While: the end of the condition's code (which starts at start)
  uint16_t tail_to = 0;    // While, Do: the end of the code from inner_end (ENDWH's jump, UNTIL's condition)
  std::string reason;      // Bad: why, when it is not the item's
};

struct Structured {
  std::vector<Node> body;
  std::string problem;  // first reason the code cannot be written as source
  uint16_t problem_offset = 0;
};

// The node of one item as it stands: a statement, a GOTO, an ONERR or a
// VECTOR with its labels named by `label_name`, or REM lines for a Bad item.
// Both structurers start from it and give jumps and conditions their own
// meaning where they have one.
Node item_node(const Item& item, const std::function<std::string(uint16_t)>& label_name);

// A label at `offset`, named by `label_name`.
Node label_node(uint16_t offset, const std::function<std::string(uint16_t)>& label_name);

// Structures one procedure's items (in code order, covering its code);
// `label_name` gives a label's name from its code offset.
Structured structure(const std::vector<Item>& items, uint16_t code_length,
                     const std::function<std::string(uint16_t)>& label_name);

// The plain form of the same items (structure_plain.cpp): one IF ... ENDIF
// for each forward conditional jump, with ENDIF at its target, one DO ...
// UNTIL for each backward one, with DO at its target, a GOTO to a label for
// every other jump. It means what the code means wherever those regions
// nest (OPL has no conditional GOTO); a condition whose region crosses
// another's is a Bad node (REM lines), and the problem names it.
Structured plain_structure(const std::vector<Item>& items, uint16_t code_length,
                           const std::function<std::string(uint16_t)>& label_name);

// For tests only: mis-nests the first IF without ELSE that has a statement
// after it, moving that statement into the IF's body (its ENDIF one
// statement late), so that a test can show the rebuilt source is checked.
// False when there is no such IF.
bool misnest_first_if(std::vector<Node>& body);

}  // namespace kestren::rebuild
