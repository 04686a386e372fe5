// Per-opcode source data: for every row of the opcode table OPLCMD.TAB, how
// the row appears in OPL source and what it does to the stack. One record
// per row, read from the text file optable/opsource.tab, in the same order
// as OPLCMD.TAB. The build reads it and makes its rows constants of the
// program (optable/make_tables.cpp, OpSourceTable::builtin()).
//
// Both directions are driven by the same records:
// - the source rebuilder (QCode -> OPL) looks a decoded instruction up by
//   its bytes (find), learns its form, and for a statement or function turns
//   the qualifier/count byte back into an argument list (shape_for_q);
// - the translator (OPL -> QCode) looks a keyword up (keyword_rows: every
//   row spelled with that keyword, in table order, i.e. the variants such as
//   SCREEN/2 and SCREEN/4), picks the first alternative whose shape fits
//   what was written (shape_for_arguments), and writes the row's bytes with
//   the shape's q value.
// Special syntax (PRINT lists, INPUT, field lists, labels, ...) is a tag,
// Special, that each program handles itself; everything else comes from the
// argument template.
//
// ---------------------------------------------------------------------------
// The argument template (the last column of opsource.tab)
//
//   template     := "-"                         no arguments (statements,
//                                               functions, items), no
//                                               template (every other form)
//                 | alternative { " | " alternative }
//   alternative  := [WORD] [arguments] [" q=" rule]
//   arguments    := argument { "," argument } [chain | repeat]
//   chain        := "[," arguments "]"          optional group; nested
//                                               brackets: each group only
//                                               after the one before it
//   repeat       := "{," argument {"," argument} "}"   written 0 or more times
//   argument     := [mode " "] name [type] ["()"] ["=" default]
//   mode         := "var"  left reference, no ADDR (dialog items, INPUT,
//                          EDIT, MAX(a(),n%): the runtime reads the variable)
//                 | "ref"  by reference: left reference + ADDR (57 00, or
//                          57 1F for a string), the stack holds a long; the
//                          source may write "#expr" instead (expr -> long)
//                 | "uint" unsigned integer value: % as it is, & -> 7E,
//                          float -> 7F (UADD, USUB)
//   type         := "%" | "&" | "$" | nothing (float)
//                 | "@" a machine word: an address or font ID, & in ER5
//                   modules, % in Series 3 ones (objfile/target.h)
//                 | "*" any numeric type, not converted | "?" any type
//   default      := integer: when the group is not written, the translator
//                   pushes this constant itself in the argument's type
//                   (gPEEKLINE's mode -1 as 4F FF, dFILE's UIDs as 5F 00)
//   WORD         := ON | OFF: written in the source, coded in q, not pushed
//   rule         := constant | counter [("+"|"-") constant]
//   counter      := "args" (arguments written) | "opt" (optional groups
//                   written) | "reps" (times the repeat group is written)
// A first argument may itself be optional: "[title$[,flags%]]" (dINIT).
// "()" marks an array argument (the source writes a%(), which the
// translator supplies as element 1, 4F 01); any by-reference or var
// argument may also be given as an element a%(i%) or, for var/ref, a field.
// The empty alternative is written "-" (gUPDATE's bare form: "- q=255");
// a statement or function without arguments has the template "-".
// An alternative matches a call when its word matches and its shape has as
// many arguments as were written, a "$" argument is given a string and a
// numeric one a number (IOOPEN: name$ or address&), and an array argument of
// a "var" alternative is written with empty brackets (MAX(a(),n%) against
// MAX(x,y)); values then convert to the argument's type.
// The keyword column writes '-' for "no keyword", except on operators, whose
// keyword is always the symbol (so '-' there is the minus sign).
//
// Examples:  gBORDER   flags%[,w%,h%] q=args          (q 1 or 3)
//            CURSOR    OFF q=0 | ON q=1 | id%[,asc%,w%,h%[,type%]] q=opt+2
//            mCARD     title$,n$,k%{,n$,k%} q=reps+1  (q = item pairs)
//            gPEEKLINE id%,x%,y%,ref d%(),ln%[,mode%=-1]
//            MAX       var a(),n% q=0 | x{,x} q=args
//
// ---------------------------------------------------------------------------
// The stack (the stack column, "POPS>PUSH")
//
// POPS is the number of stack entries the instruction removes: a number, or
// "args": the arguments of the chosen shape (every argument one entry,
// defaults included; ON/OFF words none). For CallProc (53) and
// CallProcByName (6B) "args" means two entries per argument (value and type
// byte), plus the name for 6B; for CallOpx, the declared arguments.
// PUSH is what it leaves: % & f $ (a value of that type), ref (a left
// reference), ? (a procedure's or OPX function's result, typed by its name's
// suffix), or - (nothing).
// Statements pop all their arguments; the stack is empty after every
// statement.
//
// The translator records in each procedure header the deepest the stack
// gets: % 2, & 4, float 8, $ 0, a left reference 6 bytes an entry, summed
// over the entries on the stack; the by-reference ("ref") arguments of a
// FUNCTION keep counting 6 after their ADDR, those of a statement count as
// the long, 4. procedure/stack_depth.h has the replay, counted_size() and
// the corpus evidence (key.opo MAIN: 12).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "optable/operand_kinds.h"
#include "optable/vocabulary.h"

namespace kestren {

// What a row is, as far as the source is concerned.
enum class Form : uint8_t {
  Variable,       // 00-27: a variable, array element or field (see Access)
  Constant,       // 28 29 2A 2B 4F 5F 63: a literal
  Compare,        // 30-47: < <= > >= = <>, result %
  Binary,         // + - * / ** AND OR
  Unary,          // NOT, unary -
  Percent,        // 6C-71: a <% b ... a /% b
  Conversion,     // 78-7F: inserted by the translator, no source
  Drop,           // 80-83: end of a call used as a statement
  Assign,         // 84-87: target = expr
  PrintItem,      // 88-8F, D4-D7: one item of PRINT / LPRINT / gPRINT
  PrintSpace,     // 90 91 D8: the "," after an item
  PrintNewLine,   // 92 93: end of a PRINT / LPRINT without a trailing separator
  Input,          // 94-97 INPUT, C2 EDIT: one variable by left reference
  Statement,      // a keyword statement (arguments per the template)
  Function,       // 57 nn: a function (arguments per the template, a result)
  DialogItem,     // ED nn, FF 33, FF 35: an item between dINIT and DIALOG
  Call,           // 53: name:(args)
  CallByName,     // 6B: @(name$):(args)
  OpxCall,        // FF 18: an OPX procedure
  BranchIfFalse,  // 5B: the end of an IF/ELSEIF/WHILE/UNTIL condition
  Goto,           // BF: GOTO and every structure jump
  OnErr,          // B1: ONERR label / ONERR OFF
  Vector,         // AB: VECTOR i% ... ENDV
  Trap,           // BC: the TRAP prefix
  Return,         // C0: RETURN expr
  ZeroReturn,     // 74-77: RETURN without a value, and the default return
  DebugOnly,      // 67, FF 19: statement positions of a debug translation
  EvalOnly,       // FF 21: only in code EVAL builds at run time
};

// Statements and items whose source is not "keyword + comma list": each
// program has its own code for these. None = the template says it all.
enum class Special : uint8_t {
  None,
  Print,       // PRINT/LPRINT/gPRINT items and separators: `PRINT a;b,c`
  Input,       // INPUT v / EDIT s$ (no prompt argument)
  FieldList,   // CREATE/OPEN/OPENR: template args, then ",L,f1,f2..." from
               // the operand (logical file letter, field names with types)
  LogFile,     // USE L: the letter is the operand
  Field,       // 20-27: A.name% (the name pushed as a string first)
  Label,       // GOTO label, ONERR label / ONERR OFF (offset 0)
  Vector,      // VECTOR i% / label lists / ENDV
  Trap,        // TRAP statement
  Return,      // RETURN [expr]
  Call,        // name:(args) with type bytes
  CallByName,  // @(name$):(args), @%, @&, @$
  Opx,         // OPX call: args converted to the declared types, no type bytes
  Condition,   // 5B: IF/ELSEIF/WHILE/UNTIL
};

// How a variable row reaches its variable (Form::Variable only).
struct Access {
  bool left = false;      // pushes a reference (assignment, INPUT, var, ADDR)
  bool array = false;     // pops an index (%) first
  bool indirect = false;  // through a parameter / external slot
  bool field = false;     // a field of a logical file (pops the name)
};

enum class Assoc : uint8_t { None, Left, Right };

// The stack column.
struct StackEffect {
  static constexpr int8_t kArgs = -1;  // "args": the shape's arguments
  int8_t pops = 0;
  // What is left on the stack: a value type, a reference, a call result
  // typed by the callee's name, or nothing.
  enum class Push : uint8_t { Nothing, Int, Long, Float, String, Reference, CallResult };
  Push push = Push::Nothing;
};

// The value type a row leaves on the stack (None for a reference, a call's
// result or nothing).
constexpr ValueType pushed_type(StackEffect::Push push) {
  switch (push) {
    case StackEffect::Push::Int: return ValueType::Int;
    case StackEffect::Push::Long: return ValueType::Long;
    case StackEffect::Push::Float: return ValueType::Float;
    case StackEffect::Push::String: return ValueType::String;
    default: return ValueType::None;
  }
}

// The stack entry a value of this type is (Nothing for None).
constexpr StackEffect::Push push_of(ValueType type) {
  switch (type) {
    case ValueType::Int: return StackEffect::Push::Int;
    case ValueType::Long: return StackEffect::Push::Long;
    case ValueType::Float: return StackEffect::Push::Float;
    case ValueType::String: return StackEffect::Push::String;
    default: return StackEffect::Push::Nothing;
  }
}

// How an argument is passed (see the template grammar above).
enum class ArgMode : uint8_t { Value, Unsigned, Var, Ref };
// The argument's type: a value type, any numeric type, or any type.
enum class ArgType : uint8_t { Int = 0, Long = 1, Float = 2, String = 3, AnyNumeric, Any };

// The types below hold views: the built-in table's rows are constant data
// made when the program is built (from opsource.tab, by the build's table
// maker), and a table parsed at run time (parse()) holds the text and the
// arrays its rows point into.
struct Argument {
  std::string_view name;  // as in the template, suffix included ("flags%")
  ArgType type = ArgType::Float;
  ArgMode mode = ArgMode::Value;
  bool array = false;                    // written a%() in the source
  std::optional<int32_t> default_value;  // pushed by the translator when omitted
};

// The q (qualifier or count) byte of one alternative.
struct QRule {
  enum class Counter : uint8_t { Constant, Args, Optional, Repeats };
  bool present = false;  // false: the row carries no such byte
  Counter counter = Counter::Constant;
  int32_t base = 0;  // q = base + counter
};

// One alternative of a template: an optional word (ON/OFF), the arguments
// always written, then either a chain of optional groups or a repeated
// group (never both), and its q rule.
struct Alternative {
  std::string_view word;  // "ON", "OFF" or empty
  std::span<const Argument> fixed;
  std::span<const std::span<const Argument>> chain;  // group i only with groups 0..i-1
  std::span<const Argument> repeat;                  // empty: no repeated group
  QRule q;
  std::string_view text;  // the alternative as written
};

// A concrete source form of an alternative: how many optional groups and
// repetitions, the arguments in source (= push) order and the q value.
struct Shape {
  const Alternative* alternative = nullptr;
  int optional = 0;                        // chain groups written
  int repeats = 0;                         // repeat groups written
  std::vector<const Argument*> arguments;  // written ones, in order
  // Arguments of the groups not written that the translator pushes itself
  // (their default values), after the written ones.
  std::vector<const Argument*> supplied;
  std::optional<uint8_t> q;  // the byte, when the row has one
};

// The record of one OPLCMD.TAB row. The built-in rows are written out by
// the build's table maker, field by field in this order (write_rows() in
// optable/make_tables.cpp): a field added here is added there too, and to
// describe() in tests/opsource_test.cpp, which compares them with the rows
// parsed from the text.
struct OpSource {
  // The OPLCMD.TAB row (checked against the table text).
  uint8_t code = 0;
  int16_t extension = -1;     // selector byte of 57/ED/FF rows, else -1
  std::string_view mnemonic;  // the table's mnemonic, e.g. "SCREEN/2"
  uint8_t kind = 0;           // operand kind 0-14 (as OPLCMD.TAB has it)

  // The source.
  std::string_view keyword;  // as the manual spells it ("gBORDER", "PRINT",
                             // "+", "<>", "AND"); empty when none
  Form form = Form::Statement;
  // Variables, constants: value type; operators, conversions: operand type
  // (from-type for a conversion); Drop/Assign/PrintItem/Input: the value's
  // type; functions: result type; ZeroReturn: the procedure's type.
  ValueType type = ValueType::None;
  StackEffect stack;
  Special special = Special::None;
  bool trappable = false;    // TRAP may prefix it
  bool to_unsigned = false;  // a conversion to an unsigned integer (flag uint)
  // The file layouts (objfile/target.h) whose translators have the row, a
  // bit each: ER5 (bit 0), Series 3 (bit 1).
  static constexpr uint8_t in_er5 = 1, in_series3 = 2;
  // The layouts' numbers (objfile/target.h's Layout values).
  static constexpr unsigned layout_er5 = 0, layout_series3 = 1;
  uint8_t layouts = in_er5 | in_series3;
  // Series 3 modules may hold the row, but what it takes there (an operand's
  // width, a variable's storage) is not known from any module: the
  // rebuilder writes it as REM lines rather than guess.
  bool series3_unconfirmed = false;
  // Whether modules of this layout (its Layout value) have the row.
  bool in_layout(unsigned layout) const { return (layouts >> layout & 1) != 0; }
  Access access;                              // Form::Variable
  uint8_t precedence = 0;                     // operators: 1 (binds tightest) .. 6; else 0
  Assoc assoc = Assoc::None;                  // operators
  std::span<const Alternative> alternatives;  // empty: template "-"
  unsigned line = 0;                          // line in opsource.tab (for messages)

  bool has_template() const { return !alternatives.empty(); }
};

// A problem in opsource.tab or in its agreement with OPLCMD.TAB; what() is
// "opsource.tab:LINE: message".
class OpSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OpSourceTable {
 public:
  // A keyword of the index: a slot of an open-addressing hash table (a
  // power of two in size, linear probing) of the distinct words, compared
  // without regard to case. The slot holds the word's rows as
  // keyword_rows[first, first + count), in table order, and is empty when
  // count is 0; `row` is the first of them (its keyword is the slot's
  // word), `hash` the hash of the word in upper case.
  struct Keyword {
    uint32_t hash = 0;
    uint16_t row = 0, first = 0, count = 0;
  };
  // What a table is made of: its rows and their indexes, all arrays that
  // the rows and each other point into. The built-in table's are constants
  // of the program; a parsed table's are its own.
  struct Parts {
    std::span<const OpSource> rows;
    // The row index of each opcode, or -1: one-byte opcodes by their code,
    // then those of 57, ED and FF by their selector, 256 entries each.
    std::span<const int16_t, 4 * 256> opcodes;
    std::span<const Keyword> keywords;
    std::span<const OpSource* const> keyword_rows;
    // The arrays the rows' views point into, one after the other.
    std::span<const Argument> arguments;
    std::span<const std::span<const Argument>> groups;
    std::span<const Alternative> alternatives;
  };

  // The built-in table: opsource.tab as the build read it (checked there
  // against the built-in OPLCMD.TAB), ready in the program.
  static const OpSourceTable& builtin();
  // The built-in rows as Series 3 modules have them: a machine word ('a'
  // and '@' in the text: ADDR's result, addresses, font IDs) is an integer
  // there, not a long.
  static const OpSourceTable& builtin_series3();
  // The built-in rows as the modules of a layout have them (OpSource's
  // layout numbers).
  static const OpSourceTable& builtin_for(unsigned layout) {
    return layout == OpSource::layout_series3 ? builtin_series3() : builtin();
  }

  // Parses opsource.tab text, its words read as Series 3 modules have them
  // when `series3`; throws OpSourceError.
  static OpSourceTable parse(std::string_view text, bool series3 = false);
  // Checks that the rows are exactly those of an OPLCMD.TAB text (same
  // order, codes, extensions, mnemonics and operand kinds), the text read
  // as the table loader reads it; throws OpSourceError.
  void check_against(std::string_view oplcmd_text) const;

  explicit OpSourceTable(const Parts& parts);
  // Moves keep the rows where they are (the indexes point at them); copies
  // would not, so there are none.
  OpSourceTable(OpSourceTable&&) noexcept;
  OpSourceTable& operator=(OpSourceTable&&) noexcept;
  OpSourceTable(const OpSourceTable&) = delete;
  OpSourceTable& operator=(const OpSourceTable&) = delete;
  ~OpSourceTable();

  const Parts& parts() const { return parts_; }
  // Every row.
  std::span<const OpSource> rows() const { return parts_.rows; }
  // The type of a machine word: an address, what ADDR gives and what a
  // by-reference argument written #expr is.
  ValueType word_type() const { return series3_ ? ValueType::Int : ValueType::Long; }
  // The layout whose modules have these rows, as OpSource::in_layout takes
  // it (objfile/target.h's Layout).
  unsigned layout() const { return series3_ ? OpSource::layout_series3 : OpSource::layout_er5; }
  // The row for an opcode (extension -1 for a one-byte opcode), or null.
  // Inline: the source rebuilder looks up every instruction.
  const OpSource* find(uint8_t code, int extension = -1) const {
    int group = code == 0x57 ? 1 : code == 0xED ? 2 : code == 0xFF ? 3 : 0;
    if (group == 0 ? extension >= 0 : extension < 0 || extension > 0xFF) return nullptr;
    int16_t index =
        parts_
            .opcodes[static_cast<size_t>(group) * 256 + (group == 0 ? code : static_cast<size_t>(extension))];
    return index < 0 ? nullptr : &parts_.rows[static_cast<size_t>(index)];
  }
  // The row with this OPLCMD.TAB mnemonic, or null.
  const OpSource* find_mnemonic(std::string_view mnemonic) const;
  // Every row spelled with this source keyword, compared without regard to
  // case, in table order (the variants: SCREEN/2 then SCREEN/4, IOOPENStr
  // then IOOPEN, ...). Empty when the word is no keyword of the table.
  std::span<const OpSource* const> keyword_rows(std::string_view keyword) const;
  // The rows of one form, in table order.
  std::vector<const OpSource*> rows_of_form(Form form) const;
  // The precedence of the first row of `form` spelled `keyword` (an
  // operator's symbol or word), 0 when there is none.
  uint8_t precedence(std::string_view keyword, Form form) const;
  // The conversion the translator writes from one numeric type to another
  // (to an unsigned integer: the uint rows), or null.
  const OpSource* conversion(ValueType from, ValueType to, bool to_unsigned = false) const;
  // Every source keyword, once each (as its first row spells it), in no
  // particular order.
  std::vector<std::string_view> keywords() const;

  // The hash of a keyword (in upper case) that the keyword index uses.
  static uint32_t keyword_hash(std::string_view word);

 private:
  struct Storage;
  OpSourceTable(std::unique_ptr<Storage> storage);
  size_t keyword_slot(std::string_view word,
                      uint32_t hash) const;  // its slot, or the empty one that ends its probe
  void index_conversions();

  Parts parts_;
  std::unique_ptr<Storage> storage_;  // a parsed table's arrays; null for the built-in one
  bool series3_ = false;              // its words read as Series 3 modules have them
  // The conversion rows by from-type, to-type (% & f) and unsigned.
  std::array<const OpSource*, 3 * 3 * 2> conversions_{};
};

// The shape a q byte stands for in this row: the first alternative whose
// rule can give q. For a row without a q byte, the shape of its only
// alternative without the groups that have defaults, those listed in
// `supplied` (what is on the stack is the same either way; the source
// rebuilder writes the group when the pushed values differ from the
// defaults, e.g. gPEEKLINE ...,-1 written is 4F 01 68, the default 4F FF).
std::optional<Shape> shape_for_q(const OpSource& row, uint8_t q);
// The shape of `alternative` with `written` arguments (the word aside), if
// there is one.
std::optional<Shape> shape_for_arguments(const Alternative& alternative, size_t written);
// The number of stack entries a shape leaves for its instruction to pop:
// arguments plus supplied.
size_t stack_arguments(const Shape& shape);

// The operand kind of the constant row an integer of this type is written
// with: a byte from -128 to 127, else a word (an integer, or a long from
// -32768 to 32767), else a long.
constexpr uint8_t integer_constant_kind(ValueType type, int64_t value) {
  if (value >= -128 && value <= 127) return OPK_BYTE;
  if (type == ValueType::Int || (value >= -32768 && value <= 32767)) return OPK_WORD;
  return OPK_LONG;
}

// Whether the row's operand is the byte (q) by which its template's
// alternatives are told apart: a byte or an ON/OFF byte after a statement,
// a function, a dialog item or an input.
bool carries_q_byte(const OpSource& row);

// True for the forms that end a statement: after one of them the
// translator's stack is empty (a TRAP prefix ends none).
bool ends_statement(Form form);

// Names for messages and tests.
std::string_view form_name(Form form);
std::string_view special_name(Special special);

}  // namespace kestren
