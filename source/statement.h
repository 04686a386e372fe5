// Statements from the stack code: a symbolic execution of one procedure's
// instructions. Each push becomes an expression node, each operator and
// call pops its operands, and a statement ends where the translator leaves
// the stack empty (after an assignment, a drop, a keyword statement, a
// PRINT item, a condition, a jump, a return). The result is a flat list of
// items in code order, each covering a range of code offsets; control flow
// is structured from the conditions and jumps afterwards.
//
// Code that no source could produce (an operand of the wrong type, a
// conversion the translator would not insert, a jump into the middle of a
// statement) makes a Bad item that covers the statement around it, written
// later as REM lines with the listing of its instructions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/module.h"
#include "optable/opsource.h"
#include "source/expression.h"
#include "source/frame.h"

namespace kestren::rebuild {

// A piece of a statement's text: literal text, or an expression printed when
// the whole module has been read (an OPX procedure's name and types are
// known only then).
struct Piece {
  std::string text;
  ExprPtr expr;
};

struct Text {
  std::vector<Piece> pieces;
  Text& add(std::string text);
  Text& add(ExprPtr expr);
  std::string render() const;
  bool empty() const { return pieces.empty(); }
};

struct Item {
  enum class Kind : uint8_t { Statement, Condition, Goto, Vector, OnErr, Return, ZeroReturn, Bad };
  Kind kind = Kind::Statement;
  uint16_t start = 0;            // code offset of its first instruction
  uint16_t end = 0;              // code offset after its last
  uint16_t jump = 0;             // Condition/Goto/Vector/OnErr: offset of the jumping instruction
  Text text;                     // Statement, Return: the whole statement; Condition: the condition
  int32_t target = -1;           // Condition, Goto, OnErr (-1: ONERR OFF)
  std::vector<int32_t> targets;  // Vector
  std::string reason;            // Bad: why (its instructions are those in [start, end))
  // Statement: the code offset of its TRAP when that comes first, before the
  // arguments, as another translator places it (-1: none, or where the ER5
  // translator places it, right before the statement's opcode).
  int32_t foreign_trap = -1;
  uint16_t opcode = 0;  // Statement: the code offset of the statement's own opcode
};

// One call of a procedure through the call table, for the EXTERNAL
// declarations a module needs.
struct CallSite {
  size_t caller = 0;               // procedure index
  std::string callee;              // name as in the call table
  std::vector<ValueType> written;  // each argument's own type
  std::vector<ValueType> passed;   // the type byte after it
  uint16_t offset = 0;
};

// An OPX procedure, by OPX index and ordinal.
using OpxKey = std::pair<unsigned, unsigned>;

// What the reader of one procedure needs from the module around it.
struct ModuleContext {
  const Module* module = nullptr;
  const OpSourceTable* table = nullptr;
  std::map<OpxKey, std::shared_ptr<OpxFunction>> opx;  // arities filled in beforehand
  std::vector<CallSite> calls;
  // Negative floats need a CONST: value bits -> name.
  std::map<uint64_t, std::string> float_constants;
  std::vector<std::pair<std::string, double>> constant_order;
  class NameSet* names = nullptr;
};

struct ReadResult {
  std::vector<Item> items;
  std::string problem;  // first reason, empty when every instruction was expressed
  uint16_t problem_offset = 0;
};

// Reads one procedure; `index` is its position in the module.
ReadResult read_statements(ModuleContext& context, size_t index, const Procedure& procedure,
                           const std::vector<Instruction>& code, const FrameMap& frame);

// The rows of the instructions (null for an unknown opcode).
const OpSource* row_of(const OpSourceTable& table, const Instruction& instruction);

// Entries an instruction pops and pushes, for the OPX arity solver and the
// resynchronisation after a Bad statement; false when it cannot be told
// (an unknown opcode, an OPX procedure of unknown arity).
bool stack_effect(const ModuleContext& context, const Procedure& procedure, const Instruction& instruction,
                  const OpSource& row, int& pops, int& pushes);

// True for a name as the translator stores it: upper-case letters, digits
// and underscores, not starting with a digit, an optional type suffix.
bool stored_name(std::string_view name);

}  // namespace kestren::rebuild
