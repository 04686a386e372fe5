// Expressions rebuilt from the stack code: a tree of nodes, each typed as the
// translator typed it, and a printer that brackets a node where the
// translator's precedence and associativity need it, and where people
// bracket for clarity (an AND inside an OR, a comparison beside a value).
//
// Precedence, tightest first: ** (right-associative); unary - and NOT;
// * and /; + and -; the comparisons; AND and OR (one level). A percent
// operator (a+b%) behaves like a primary once formed, so it is bracketed
// whenever it is an operand. Conversions the translator inserted are kept
// in the tree (their types matter) and print as their operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "optable/opsource.h"

namespace kestren::rebuild {

struct Expr;
using ExprPtr = std::shared_ptr<Expr>;

// What an OPX procedure is known to be: collected over all its calls.
struct OpxFunction {
  unsigned opx = 0;  // index in the module's OPX table
  unsigned ordinal = 0;
  std::string name;                    // as the source calls it, suffix included
  ValueType result = ValueType::None;  // from how the results are used
  std::vector<ValueType> arguments;
  std::vector<bool> by_reference;
  bool arity_known = false;
  bool from_header = false;  // names and signature from an OPX header
};

struct Expr {
  enum class Kind : uint8_t {
    Literal,     // text = its spelling
    Variable,    // text = name (suffix included); children: index of an element
    Field,       // text = "A.NAME%"
    Unary,       // text = "-" or "NOT"; one child
    Binary,      // text = operator; two children; level = its precedence
    Percent,     // text = operator ("+" for a+b%); two children
    Call,        // text = "NAME" / "name%:" / "@%(": children = arguments;
                 // a zero-argument function prints no brackets
    Conversion,  // one child; prints as the child
    Hash,        // #expr: an address given for a by-reference argument
  };
  Kind kind = Kind::Literal;
  ValueType type = ValueType::None;
  std::string text;
  std::vector<ExprPtr> children;
  uint8_t level = 0;  // Binary, Unary: the operator's precedence, 1 (**) .. 6 (AND OR)
  bool right_assoc = false;
  bool left = false;         // Variable/Field: a reference (left side)
  bool empty_index = false;  // Variable: element 1 supplied for a()
  // Call: how the arguments are bracketed. Function: "NAME(a,b)";
  // procedure "name:(a,b)" (text holds "name:"); by name "@%(n$):(a,b)".
  enum class CallStyle : uint8_t { Function, Procedure, ByName } call_style = CallStyle::Function;
  std::shared_ptr<OpxFunction> opx;  // an OPX call: result type resolved later
  bool addr = false;                 // Call: ADDR(v), the address of a variable
  // Literal: the opcode that pushed it and its value (integers; the bits
  // of a float); Conversion: the conversion opcode.
  uint8_t code = 0;
  int64_t value = 0;
  uint16_t offset = 0;  // code offset of the instruction that made it
  uint16_t depth = 1;   // levels of nodes, this one included

  ValueType value_type() const;
  // Sets depth from the children's.
  void measure();
};

// Where the nodes of one procedure are made: in blocks, one after the
// other, all freed together when the arena goes, instead of one allocation
// each. While a Scope is open, new nodes come from its arena; with none
// open, each node is allocated on its own. Every node made in an arena must
// be gone before the arena is.
class ExprArena {
 public:
  ExprArena() = default;
  ExprArena(const ExprArena&) = delete;
  ExprArena& operator=(const ExprArena&) = delete;
  void* allocate(size_t size, size_t align);

  class Scope {
   public:
    explicit Scope(ExprArena& arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ExprArena* outer_;
  };

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  size_t used_ = kBlock;  // in the last block
};

// A new node, in the open arena.
ExprPtr make_expr();

ExprPtr make_literal(ValueType type, std::string text, uint16_t offset);
ExprPtr make_unary(std::string op, uint8_t level, ExprPtr operand, ValueType type, uint16_t offset);
ExprPtr make_binary(std::string op, uint8_t level, bool right_assoc, ExprPtr left, ExprPtr right,
                    ValueType type, uint16_t offset);
ExprPtr make_conversion(ExprPtr operand, ValueType to, uint16_t offset);

// The precedence levels (1 binds tightest) that the printer tells apart, as
// the built-in table gives them: **, a prefix operator, + and -, and the
// comparisons.
struct OperatorLevels {
  uint8_t power, prefix, add, compare;
};
const OperatorLevels& operator_levels();

// Deepest expression the reader builds (deeper code is not written as
// source: printing and freeing the tree recurse once per level): as tall as
// the translator takes one.
constexpr uint16_t kMaxExpressionDepth = kMaxExpressionHeight;

// The node under any conversions.
const Expr& strip(const Expr& expr);
ExprPtr strip(const ExprPtr& expr);

// The source text of an expression.
std::string print(const Expr& expr);

}  // namespace kestren::rebuild
