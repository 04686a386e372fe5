// The syntax tree of a module, as the parser builds it. The checker fills in
// the fields marked "checked": types, conversions, the variables and
// procedures names stand for, the table rows statements and functions use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optable/opsource.h"
#include "translate/diagnostics.h"
#include "translate/lexer.h"
#include "translate/node_pool.h"

namespace kestren::tran {

enum class Op : uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  Power,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  And,
  Or,
  Negate,
  Not,
};

// The symbol or word of each operator, as its rows in opsource.tab spell it
// (Negate is the unary minus).
inline constexpr std::string_view operator_keywords[] = {
    "+", "-", "*", "/", "**", "<", "<=", ">", ">=", "=", "<>", "AND", "OR", "-", "NOT",
};
constexpr std::string_view operator_keyword(Op op) { return operator_keywords[static_cast<size_t>(op)]; }

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
using ExprList = std::vector<ExprPtr, NodeAllocator<ExprPtr>>;

// What a variable name stands for in a procedure (checked).
struct Symbol;

// What a procedure name stands for at a call (checked).
struct CallSite {
  int call_entry = -1;           // index in the calling procedure's call table
  std::vector<ValueType> types;  // the type byte after each argument
};

struct Expr {
  enum class Kind : uint8_t {
    Literal,     // type, integer / number / text
    Variable,    // name; operands: the index when subscript
    Field,       // letter, name: A.name$
    Unary,       // op; operands[0]
    Binary,      // op; operands[0] op operands[1]
    Percent,     // op (Less, Greater, Add, Subtract, Multiply, Divide)
    Function,    // a built-in function: name; operands: the arguments
    Call,        // name:(args): operands: the arguments
    CallByName,  // @(name$):(args): text = "", "%", "&" or "$"; operands: name$, args
    Hash,        // #expr, an address given as a value (by-reference arguments)
  };
  Kind kind = Kind::Literal;
  Position at;
  ValueType type = ValueType::None;  // literals: as lexed; checked: every node
  int64_t integer = 0;
  double number = 0;
  std::string text;    // string literal; CallByName's type character
  std::string name;    // variables, fields, functions, calls: upper case, suffix kept
  uint8_t letter = 0;  // Field: 0 = A ... 25 = Z
  Op op = Op::Add;
  bool subscript = false;        // Variable: written with brackets
  bool empty_subscript = false;  // Variable: written "()"
  bool bracketed = false;        // written in brackets (which write no code)
  uint32_t height = 1;           // levels of operands below and including this node
  ExprList operands;

  // Checked.
  ValueType convert = ValueType::None;  // conversion written after the node
  bool unsigned_convert = false;        // 7E/7F instead of 78/79 (UADD, USUB)
  bool reference = false;               // Variable/Field: push a left reference
  bool address = false;                 // and then ADDR (57 00 / 57 1F)
  Symbol* symbol = nullptr;             // Variable
  const OpSource* row = nullptr;        // Function: the row chosen
  std::optional<Shape> shape;           // Function
  CallSite call;                        // Call, CallByName
  int opx = -1;                         // Call of an OPX procedure: its index
  uint16_t ordinal = 0;                 //   and ordinal

  // Nodes are made and freed by the procedure (translate/node_pool.h).
  static void* operator new(std::size_t size) { return allocate_node(size); }
  static void operator delete(void* node, std::size_t size) noexcept { free_node(node, size); }
};

struct Stmt;
using Statements = std::vector<Stmt, NodeAllocator<Stmt>>;
// A block's statements. Room for a few is made with the first, so that the
// first statements of a block are not moved again and again as it grows.
struct Block : Statements {
  using Statements::Statements;
  void push_back(Stmt&& s);
};

struct PrintItem {
  ExprPtr value;
  Tok separator = Tok::End;  // Comma, Semicolon, or End when none follows
};

struct Branch {
  ExprPtr condition;
  Block body;
  Position at;
  Position end;  // after the condition's last token
};

struct LabelUse {
  std::string name;  // upper case, no colons
  Position at;
};

struct FileField {
  std::string name;  // upper case, suffix kept
  Position at;
};

struct Stmt {
  enum class Kind : uint8_t {
    Assign,    // target = value
    Keyword,   // a statement or dialog item of the table: name, word, args
    Print,     // PRINT / LPRINT / gPRINT: name, items
    Input,     // INPUT / EDIT: name, target
    Evaluate,  // a call (procedure, function, OPX, @) whose result is dropped: value
    If,        // branches (IF, ELSEIF...), else_body when has_else
    While,     // branches[0]
    Do,        // branches[0]: body, then UNTIL condition
    Break,
    Continue,
    Goto,      // label
    Label,     // label: a position
    Vector,    // value; labels
    OnErr,     // label, or none for ONERR OFF
    Trap,      // body[0]
    Return,    // value (or none)
    OpenFile,  // CREATE / OPEN / OPENR: name, value (file), letter, fields
    Use,       // letter
  };
  Kind kind = Kind::Keyword;
  Position at;
  Position end;  // after its last token (IF, WHILE, DO: after the whole structure; VECTOR: after its index)
  Position else_at;   // If: the ELSE, when has_else
  Position close_at;  // While: the ENDWH
  std::string name;   // keyword, upper case
  std::string word;   // ON / OFF when written
  Position word_at;
  ExprPtr target;
  ExprPtr value;
  ExprList args;
  std::vector<Position> arg_at;
  std::vector<PrintItem> items;
  std::vector<Branch> branches;
  Block else_body;
  bool has_else = false;
  Block body;                     // Trap
  std::optional<LabelUse> label;  // Goto, Label, OnErr
  std::vector<LabelUse> labels;   // Vector
  uint8_t letter = 0;             // OpenFile, Use
  std::vector<FileField> fields;  // OpenFile

  // Checked.
  const OpSource* row = nullptr;  // Keyword, Print/Input/Assign type row
  std::optional<Shape> shape;     // Keyword
};

inline void Block::push_back(Stmt&& s) {
  if (capacity() == 0) reserve(4);
  Statements::push_back(std::move(s));
}

// A variable in a GLOBAL, LOCAL or EXTERNAL list, or a parameter.
struct Declaration {
  std::string name;  // upper case, suffix kept
  Position at;
  bool array = false;
  uint16_t count = 0;   // array elements
  uint16_t length = 0;  // string maximum length
};

struct ProcedureSyntax {
  std::string name;  // upper case, suffix kept
  Position at;
  uint16_t line = 0;  // of the PROC statement in the main file, from 0
  std::vector<Declaration> parameters;
  std::vector<Declaration> globals;
  std::vector<Declaration> locals;
  std::vector<Declaration> externals;  // EXTERNAL x% inside the procedure
  Block body;
  Position end_at;          // ENDP
  uint32_t least_code = 0;  // the fewest bytes of code the statements can take
  uint32_t labels = 0;      // label statements (name::) in the body, at any depth
};

// A procedure's parameter types as declared by EXTERNAL name:(...), by a
// PROC, or by a DECLARE OPX line.
struct Signature {
  std::string name;
  Position at;
  std::vector<ValueType> parameters;
  std::vector<bool> by_reference;  // OPX only (BYREF)
  uint16_t ordinal = 0;            // OPX only
};

struct OpxSyntax {
  std::string name;
  Position at;
  uint32_t uid = 0;
  uint16_t version = 0;
  std::vector<Signature> procedures;
};

// Module-level items in source order: what a call knows depends on what came
// before it.
struct ModuleItem {
  enum class Kind : uint8_t { External, Opx, DeclareExternal, Procedure };
  Kind kind;
  Signature external;  // External
  size_t index = 0;    // Opx: into opx; Procedure: into procedures
};

struct ModuleSyntax {
  std::optional<uint32_t> app_uid;  // APP name,uid ... ENDA
  Position app_at;                  // where APP is
  std::vector<OpxSyntax> opx;
  std::vector<ProcedureSyntax> procedures;
  std::vector<ModuleItem> items;
  bool missing_include = false;  // an INCLUDE file could not be read
};

}  // namespace kestren::tran
