// The statement reader: one procedure's instructions run over a stack of
// expression nodes.
#include "source/statement.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "optable/vocabulary.h"
#include "procedure/frame_layout.h"
#include "source/literal.h"
#include "source/names.h"

namespace kestren::rebuild {

// Adjacent text goes into one piece, so a new piece starts only after an expression. Adding
// "RETURN ", a node and ")" gives three pieces, while "PRINT" followed by " " gives one.
Text& Text::add(std::string text) {
  if (!pieces.empty() && !pieces.back().expr) {
    pieces.back().text += text;
  } else {
    pieces.push_back({std::move(text), nullptr});
  }
  return *this;
}

// The node is kept and not printed yet. What is learned about it later, such as the result type of
// an OPX procedure or a change to empty_index, still shows when render() prints it.
Text& Text::add(ExprPtr expr) {
  pieces.push_back({{}, std::move(expr)});
  return *this;
}

std::string Text::render() const {
  std::string text;
  for (const Piece& piece : pieces) text += piece.expr ? print(*piece.expr) : piece.text;
  return text;
}

// Null covers two cases: an opcode that has no row, and a row that does not exist in the table's
// layout. run() reports both as an unknown opcode.
const OpSource* row_of(const OpSourceTable& table, const Instruction& instruction) {
  const OpSource* row = table.find(instruction.code, instruction.extension);
  return row != nullptr && row->in_layout(table.layout()) ? row : nullptr;
}

bool stored_name(std::string_view name) {
  // A name the translator reads, in upper case as it stores names.
  if (!is_name(name)) return false;
  for (char c : name)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

namespace {

// The reason a statement cannot be written as source.
struct Inexpressible {
  // Thrown by any method that reads an instruction and caught in run(), which turns the statement
  // into a Bad item and reads on. It does not leave the Reader.
  std::string reason;
};

// As this does not return, the code after a failed check can rely on the checked condition, for
// instance dereference a pointer just compared with null.
[[noreturn]] void inexpressible(std::string reason) { throw Inexpressible{std::move(reason)}; }

// A branch target as an item keeps it: -2 for any place before the code
// (-1 is ONERR OFF), at most one past the 16-bit offsets.
int32_t jump_target(int64_t target) {
  // A target of -5 becomes -2 and one of 70000 becomes 65536. Keeping -1 out of the results
  // matters because emit_jump() lets an ONERR with -1 through without a range check, while -2 is
  // refused there.
  return static_cast<int32_t>(target < 0 ? -2 : std::min<int64_t>(target, 0x10000));
}

uint8_t q_of(const Instruction& instruction) {
  return static_cast<uint8_t>(instruction.operand.value & 0xFF);
}

// A row without a count byte is looked up with 0, so stray operand bits cannot select a form. An
// empty result means that no form has this count.
std::optional<Shape> shape_of(const OpSource& row, const Instruction& instruction) {
  return shape_for_q(row, carries_q_byte(row) ? q_of(instruction) : 0);
}

// Relies on ValueType listing Int, Long and Float from the smallest to the largest; binary()
// compares operand types by this order.
int rank(ValueType type) { return static_cast<int>(type); }

}  // namespace

// Gives the values an instruction takes and leaves without building any nodes, so bad() can walk
// over code that could not be read. False means the number of pops cannot be told; pushes is
// already set by then, but pops is not.
bool stack_effect(const ModuleContext& context, const Procedure& procedure, const Instruction& instruction,
                  const OpSource& row, int& pops, int& pushes) {
  pushes = row.stack.push == StackEffect::Push::Nothing ? 0 : 1;
  if (row.stack.pops != StackEffect::kArgs) {
    pops = row.stack.pops;
    return true;
  }
  switch (row.form) {
    case Form::Call: {
      int call = FrameLayout(procedure).call_at(static_cast<unsigned>(instruction.operand.value));
      if (call < 0) return false;
      // Each argument lies on the stack as two entries, its value and then its type byte, so a
      // procedure with 3 arguments pops 6.
      pops = 2 * procedure.calls[static_cast<size_t>(call)].arguments;
      return true;
    }
    // Two entries for each argument and one for the name beneath them: a count of 2 pops 5.
    case Form::CallByName: pops = 2 * static_cast<int>(instruction.operand.value & 0xFF) + 1; return true;
    case Form::OpxCall: {
      auto it =
          context.opx.find({instruction.operand.letter, static_cast<unsigned>(instruction.operand.value)});
      // The arity comes from what is known of the OPX procedure, not from the instruction, so
      // without it the effect stays unknown and bad() stops its walk.
      if (it == context.opx.end() || !it->second->arity_known) return false;
      pops = static_cast<int>(it->second->arguments.size());
      return true;
    }
    default: {
      std::optional<Shape> shape = shape_of(row, instruction);
      if (!shape) return false;
      pops = static_cast<int>(stack_arguments(*shape));
      return true;
    }
  }
}

namespace {

// Runs the instructions of one procedure symbolically: values become nodes on stack_, and an
// instruction that ends a statement takes them off and appends an Item. Between statements stack_
// is empty and first_ points at the next statement's first instruction. A failure is confined to
// one Bad item where its end can be found.
class Reader {
 public:
  // Only references are kept, so the context, procedure, code and frame must outlive run().
  Reader(ModuleContext& context, size_t index, const Procedure& procedure,
         const std::vector<Instruction>& code, const FrameMap& frame)
      : context_(context), index_(index), procedure_(procedure), code_(code), frame_(frame) {}

  ReadResult run();

 private:
  // The stack.
  ExprPtr pop();
  // The depth is measured before it is tested, and each node is measured as it is pushed, so a
  // tree over the limit is refused at the first node that exceeds it.
  void push(ExprPtr e) {
    e->measure();
    if (e->depth > kMaxExpressionDepth) inexpressible("an expression nested too deep");
    stack_.push_back(std::move(e));
  }

  void step(const Instruction& ins, const OpSource& row);
  void variable(const Instruction& ins, const OpSource& row);
  void constant(const Instruction& ins, const OpSource& row);
  void binary(const Instruction& ins, const OpSource& row);
  void unary(const Instruction& ins, const OpSource& row);
  void conversion(const Instruction& ins, const OpSource& row);
  void drop(const Instruction& ins, const OpSource& row);
  void assign(const Instruction& ins, const OpSource& row);
  void input(const Instruction& ins, const OpSource& row);
  void condition(const Instruction& ins);
  void vector_jump(const Instruction& ins);
  void return_value(const Instruction& ins);
  void zero_return(const Instruction& ins, const OpSource& row);
  void keyword(const Instruction& ins, const OpSource& row);
  void call(const Instruction& ins);
  void call_by_name(const Instruction& ins);
  void opx_call(const Instruction& ins);
  void print_part(const Instruction& ins, const OpSource& row);

  // Types: the node's type, an OPX result taking the type it is used as.
  ValueType settle(const ExprPtr& e, ValueType wanted);
  // The type before a widening: an integer converted to float is natural Int, although its node
  // has type Float. binary() and call() need the type the source operand had.
  ValueType natural(const ExprPtr& e);
  // A value where `wanted` is required: a conversion only where the
  // translator writes one.
  ExprPtr expect(const ExprPtr& e, ValueType wanted, const std::string& what);
  ExprPtr argument(const Argument& a, const ExprPtr& e, const std::string& what);
  bool is_reference(const ExprPtr& e) const;

  // Statements.
  void emit(Item::Kind kind, Text text, const Instruction& last, const OpSource* row);
  void emit_jump(Item::Kind kind, const Instruction& ins, int32_t target, Text text = {});
  void flush_print();
  void bad(size_t failed, const std::string& reason);

  ModuleContext& context_;
  size_t index_;
  const Procedure& procedure_;
  const std::vector<Instruction>& code_;
  const FrameMap& frame_;
  std::vector<ExprPtr> stack_;
  std::vector<Item> items_;
  // Collected by run() before any statement is read, so that a jump from further down is already
  // known when its landing place is reached.
  std::set<int64_t> targets_;
  size_t first_ = 0;      // first instruction of the statement being read
  bool trapped_ = false;  // a TRAP is waiting for its statement
  size_t trap_at_ = 0;    // the instruction index of that TRAP
  // A PRINT spans several instructions, one for each item, separator and new line, so it is
  // gathered here and becomes an Item only when it is closed.
  struct Print {
    bool open = false;
    std::string keyword;
    Text text;
    bool separator = false;  // the last part was a ','
    // Offsets in the code, with end just past the last part taken in. They are kept apart from
    // first_, which moves on after each part.
    uint16_t start = 0, end = 0;
    size_t first = 0;
  } print_;
  ReadResult result_;
  // Also moved by bad(), which sets it to the last instruction of the Bad item so that the loop in
  // run() continues after it.
  size_t at_ = 0;  // the instruction being read
};

ExprPtr Reader::pop() {
  if (stack_.empty()) inexpressible("the stack is empty where a value is needed");
  ExprPtr e = stack_.back();
  stack_.pop_back();
  return e;
}

// Only a result that is still None is changed, and the change is made in the OpxFunction that the
// call nodes share. The first use that needs a type therefore fixes it for the other calls of that
// procedure too, and a later use as another type fails its check.
ValueType Reader::settle(const ExprPtr& e, ValueType wanted) {
  if (e->opx && e->opx->result == ValueType::None && wanted != ValueType::None) e->opx->result = wanted;
  return e->value_type();
}

ValueType Reader::natural(const ExprPtr& e) {
  if (e->kind == Expr::Kind::Conversion) return e->children[0]->value_type();
  return e->value_type();
}

// Never adds a conversion; it only checks that the code has the one the translator would write and
// returns the same node, so callers may ignore the result. An integer wanted as a long must come
// under a conversion node whose opcode is the table's for Int to Long; a bare integer is refused
// there, and so is a conversion to float.
ExprPtr Reader::expect(const ExprPtr& e, ValueType wanted, const std::string& what) {
  if (e->left) inexpressible(what + " is a reference, not a value");
  if (e->kind == Expr::Kind::Conversion) {
    const ExprPtr& inner = e->children[0];
    if (e->type != wanted)
      inexpressible(what + " is converted to " + type_word(e->type) + ", not " + type_word(wanted));
    const OpSource* written = context_.table->conversion(inner->value_type(), wanted);
    // A conversion with the right result type but another opcode would not come back the same from
    // the translator, because the source shows no conversion at all.
    if (written == nullptr || written->code != e->code)
      inexpressible(what + " has a conversion the translator does not write");
    return e;
  }
  ValueType type = settle(e, wanted);
  if (type != wanted)
    inexpressible(what + " is " + type_word(type) + " where " + type_word(wanted) + " is needed");
  return e;
}

bool Reader::is_reference(const ExprPtr& e) const {
  return e->left && (e->kind == Expr::Kind::Variable || e->kind == Expr::Kind::Field);
}

// Marks an element 1 as the empty brackets of an array argument.
bool empty_brackets(const ExprPtr& var) {
  // Changes the node only on success. An element whose index is a variable, or a constant other
  // than 1, returns false and stays printed with its index.
  if (var->kind != Expr::Kind::Variable || var->children.empty()) return false;
  const Expr& index = *var->children[0];
  if (index.kind != Expr::Kind::Literal || index.code != 0x4F || index.value != 1) return false;
  var->empty_index = true;
  return true;
}

// An untyped OPX result (None) fits neither Any nor AnyNumeric. The default case relies on the
// concrete ArgType values having the same numbers as their ValueType counterparts.
bool fits(ArgType wanted, ValueType type) {
  switch (wanted) {
    case ArgType::Any: return type != ValueType::None;
    case ArgType::AnyNumeric:
      return type == ValueType::Int || type == ValueType::Long || type == ValueType::Float;
    default: return static_cast<uint8_t>(wanted) == static_cast<uint8_t>(type);
  }
}

// Turns a value from the stack into what is written in the argument list. The result may be
// another node than e: a Ref argument loses its ADDR or gains a Hash node.
ExprPtr Reader::argument(const Argument& a, const ExprPtr& e, const std::string& what) {
  switch (a.mode) {
    case ArgMode::Value:
      if (a.type == ArgType::Any || a.type == ArgType::AnyNumeric) {
        // An argument of any type gives no type to convert to, so a conversion here could not have
        // come from the source. The type is read without settle(), since there is none to hand to
        // an untyped OPX result.
        if (e->left || e->kind == Expr::Kind::Conversion)
          inexpressible(what + " is converted, or is a reference");
        if (!fits(a.type, e->value_type())) inexpressible(what + " has the wrong type");
        return e;
      }
      return expect(e, static_cast<ValueType>(a.type), what);
    case ArgMode::Unsigned:
      // Unsigned arguments have conversion opcodes of their own, 0x7E from a long and 0x7F from a
      // float, so expect() with its table lookup would refuse them. Without a conversion the value
      // must be an integer.
      if (e->kind == Expr::Kind::Conversion) {
        ValueType from = e->children[0]->value_type();
        if (!((from == ValueType::Long && e->code == 0x7E) || (from == ValueType::Float && e->code == 0x7F)))
          inexpressible(what + " has a conversion the translator does not write");
        return e;
      }
      return expect(e, ValueType::Int, what);
    case ArgMode::Var: {
      if (!is_reference(e)) inexpressible(what + " is not a variable");
      if (!fits(a.type, e->type)) inexpressible(what + " is a variable of the wrong type");
      if (a.array && !empty_brackets(e)) inexpressible(what + " is not a whole array");
      return e;
    }
    case ArgMode::Ref: {
      // An address made by ADDR is what the translator writes for a plain variable in this place,
      // so the ADDR is taken off again. If the variable does not suit the argument, the whole ADDR
      // call stays and goes under a Hash node.
      if (e->kind == Expr::Kind::Call && e->addr) {
        ExprPtr var = e->children[0];
        bool plain = fits(a.type, var->type);
        if (a.array) plain = plain && var->kind == Expr::Kind::Variable && !var->children.empty();
        // The result is ignored on purpose of the form: an element other than 1 is still accepted
        // here and printed with its index.
        if (a.array && plain) empty_brackets(var);
        // The node may have been marked as a whole array when its ADDR was read. This argument
        // takes a single element, so the mark is cleared and the index is printed.
        if (!a.array && var->kind == Expr::Kind::Variable && !var->children.empty()) var->empty_index = false;
        if (plain) return var;
        auto hash = make_expr();
        hash->kind = Expr::Kind::Hash;
        hash->type = context_.table->word_type();
        hash->children.push_back(e);
        return hash;
      }
      auto hash = make_expr();
      // Any other value is an address computed by the program. It must have the table's word type,
      // and the Hash node marks it as given directly.
      hash->kind = Expr::Kind::Hash;
      hash->type = context_.table->word_type();
      hash->children.push_back(expect(e, context_.table->word_type(), what));
      return hash;
    }
  }
  return e;
}

// Ends a statement at the instruction `last`. The item covers the code from first_ up to the end
// of `last`, and opcode keeps the offset of `last` itself. An open PRINT is flushed first so that
// the items stay in code order. Afterwards first_ stands on the next instruction.
void Reader::emit(Item::Kind kind, Text text, const Instruction& last, const OpSource* row) {
  if (!stack_.empty()) inexpressible("values are left on the stack after a statement");
  flush_print();
  Item item;
  item.kind = kind;
  item.start = code_[first_].offset;
  item.end = static_cast<uint16_t>(last.offset + last.size);
  item.opcode = last.offset;
  if (trapped_) {
    // Returns are emitted with a null row, so a TRAP before one is refused by the same test.
    if (row == nullptr || !row->trappable || kind != Item::Kind::Statement)
      inexpressible("TRAP before a statement that cannot be trapped");
    // The ER5 translator writes TRAP right before the statement's opcode;
    // another translator writes it first, before the arguments.
    if (trap_at_ + 1 != at_) {
      // With the statement starting at index 2 and its opcode at index 6, a TRAP at 5 is taken as
      // it is, one at 2 is kept with its offset in foreign_trap, and one at 3 is refused because
      // no order of writing gives it.
      if (trap_at_ != first_) inexpressible("TRAP in the middle of a statement");
      item.foreign_trap = code_[trap_at_].offset;
    }
    Text prefixed;
    prefixed.add("TRAP ");
    for (Piece& p : text.pieces) prefixed.pieces.push_back(std::move(p));
    text = std::move(prefixed);
    trapped_ = false;
  }
  item.text = std::move(text);
  items_.push_back(std::move(item));
  first_ = at_ + 1;
}

// The counterpart of emit() for branches. All checks come before any item is appended, so a
// refused jump leaves items_ as it was. That a statement really starts at the target can only be
// checked in run(), once all items are known.
void Reader::emit_jump(Item::Kind kind, const Instruction& ins, int32_t target, Text text) {
  if (!stack_.empty()) inexpressible("values are left on the stack at a jump");
  // A target within the code, no farther than a label can be (the
  // translator refuses a jump of more than 32767 bytes).
  auto check = [&](int64_t to) {
    if (to < 0 || to > static_cast<int64_t>(procedure_.code.size())) inexpressible("a jump out of the code");
    // The distance is counted from the start of the branch instruction: from offset 100 the
    // farthest target forward is 32867.
    if (to - ins.offset > 32767 || ins.offset - to > 32767) inexpressible("a jump of more than 32767 bytes");
  };
  if (kind == Item::Kind::Vector) {
    for (int64_t t : ins.operand.targets) check(t);
  } else if (target != -1 || kind != Item::Kind::OnErr) {
    // ONERR OFF has no target, so -1 is exempt for that kind alone. A -2 from jump_target() fails
    // here for ONERR as for the others.
    check(target);
  }
  if (trapped_) inexpressible("TRAP before a jump");
  flush_print();
  Item item;
  item.kind = kind;
  item.start = code_[first_].offset;
  item.end = static_cast<uint16_t>(ins.offset + ins.size);
  item.jump = ins.offset;
  item.target = target;
  item.text = std::move(text);
  items_.push_back(std::move(item));
  first_ = at_ + 1;
}

// Closes a PRINT that ends without a new line instruction, because another statement, a jump
// target or the end of the code follows. An item a% alone gives "PRINT a%;", and one followed by a
// separator gives "PRINT a%,". Without an open PRINT it does nothing, so callers need not ask
// first.
void Reader::flush_print() {
  if (!print_.open) return;
  Item item;
  item.kind = Item::Kind::Statement;
  item.start = print_.start;
  item.end = print_.end;
  item.text = std::move(print_.text);
  // A statement that does not end in a new line ends in a separator; ';'
  // writes nothing, gPRINT never writes a new line.
  if (!print_.separator && print_.keyword != "gPRINT") item.text.add(";");
  items_.push_back(std::move(item));
  print_ = Print();
}

// Adds one part to the open PRINT. Another keyword closes the open one first, since parts of two
// keywords cannot share a statement.
void Reader::print_part(const Instruction& ins, const OpSource& row) {
  if (print_.open && print_.keyword != row.keyword) flush_print();
  if (trapped_) inexpressible("TRAP before PRINT");
  uint16_t end = static_cast<uint16_t>(ins.offset + ins.size);
  switch (row.form) {
    case Form::PrintItem: {
      ExprPtr e = pop();
      if (e->kind == Expr::Kind::Conversion || e->left)
        inexpressible("a PRINT item is converted, or is a reference");
      if (settle(e, row.type) != row.type) inexpressible("a PRINT item has the wrong type");
      if (!stack_.empty()) inexpressible("values are left on the stack after a PRINT item");
      // The first item opens the statement at first_, which takes in the instructions that
      // computed the value. Later items only move the end. Two items with no separator between
      // them are joined with ';', which writes nothing.
      if (!print_.open) {
        print_.open = true;
        print_.keyword = row.keyword;
        print_.text.add(std::string(row.keyword) + " ");
        print_.start = code_[first_].offset;
        print_.first = at_;
      } else if (!print_.separator) {
        print_.text.add(";");
      }
      print_.text.add(e);
      print_.separator = false;
      print_.end = end;
      break;
    }
    case Form::PrintSpace:
      if (!stack_.empty()) inexpressible("values are left on the stack at a PRINT separator");
      // Two separators in a row are refused as well, because a ',' counts only after an item.
      if (!print_.open || print_.separator) inexpressible("a PRINT separator without an item before it");
      print_.text.add(",");
      print_.separator = true;
      print_.end = end;
      break;
    default:  // PrintNewLine
      if (!stack_.empty()) inexpressible("values are left on the stack at the end of a PRINT");
      // A new line right after an item belongs to that PRINT. After a ',' the PRINT is already
      // complete without a new line, so "PRINT a%," is flushed and the new line becomes a bare
      // PRINT of its own.
      if (print_.open && !print_.separator) {
        print_.end = end;
        Item item;
        item.kind = Item::Kind::Statement;
        item.start = print_.start;
        item.end = end;
        item.text = std::move(print_.text);
        items_.push_back(std::move(item));
        print_ = Print();
      } else {
        flush_print();
        Item item;
        item.kind = Item::Kind::Statement;
        item.start = ins.offset;
        item.end = end;
        item.text.add(std::string(row.keyword));
        items_.push_back(std::move(item));
      }
      break;
  }
  first_ = at_ + 1;
}

// Pushes a value or, when the row is a left side, a reference. Fields take their name from the
// stack, indirect accesses find theirs through the frame's slots and direct ones through its
// variables. The type and array flag of the row must agree with what the frame map holds at that
// offset.
void Reader::variable(const Instruction& ins, const OpSource& row) {
  auto node = make_expr();
  node->type = row.type;
  node->left = row.access.left;
  node->offset = ins.offset;
  uint16_t offset = static_cast<uint16_t>(ins.operand.value);
  if (row.access.field) {
    ExprPtr name = pop();
    if (name->kind != Expr::Kind::Literal || name->code != 0x2B)
      inexpressible("a field name that is not a string constant");
    // The literal's text includes its quotes, which are cut off here: "AGE%" in quotes on logical
    // file 1 becomes B.AGE%.
    std::string text = name->text.substr(1, name->text.size() - 2);
    if (text.empty() || type_of_name(text) != row.type)
      inexpressible("a field name whose suffix does not give the field's type");
    if (!stored_name(text)) inexpressible("a field name that the translator would not store so");
    unsigned letter = static_cast<unsigned>(ins.operand.value & 0xFF);
    if (letter > 25) inexpressible("a logical file beyond Z");
    node->kind = Expr::Kind::Field;
    node->text = std::string(1, static_cast<char>('A' + letter)) + "." + text;
    push(node);
    return;
  }
  node->kind = Expr::Kind::Variable;
  // The index lies on top of the stack and is taken before the name is looked up; it becomes the
  // node's only child, which is how other methods tell an element from a plain variable.
  if (row.access.array) node->children.push_back(expect(pop(), ValueType::Int, "an array index"));
  if (row.access.indirect) {
    const Slot* s = frame_.slot(offset);
    if (s == nullptr) inexpressible("an indirect access off the parameter and external slots");
    if (s->type != row.type || s->array != row.access.array)
      inexpressible("an access that does not match its slot's type");
    // A parameter can be read but not assigned, so a left side is accepted only for the other kind
    // of slot.
    if (s->kind == Slot::Kind::Parameter && row.access.left) inexpressible("a parameter as a left side");
    node->text = s->name;
  } else {
    const Variable* v = frame_.direct(offset);
    if (v == nullptr) inexpressible("a frame offset that holds no variable");
    if (v->type != row.type || v->array != row.access.array)
      inexpressible("an access that does not match its variable's type");
    node->text = v->name;
  }
  push(node);
}

// Finds a spelling that gives back the same opcode and operand. The literal functions get the
// operand kind as well as the value, because a small number pushed with a wide operand would come
// back narrower.
void Reader::constant(const Instruction& ins, const OpSource& row) {
  const Operand& o = ins.operand;
  std::optional<std::string> text;
  int64_t value = 0;
  // The constant rows by their type and operand kind (opsource.tab).
  bool integer = row.kind == OPK_BYTE || row.kind == OPK_WORD || row.kind == OPK_LONG;
  if (integer) {
    // The operand is sign-extended from its own width: the byte 0xFF is -1, and the word 0xFFFE is
    // -2.
    value = row.kind == OPK_BYTE   ? static_cast<int8_t>(o.value & 0xFF)
            : row.kind == OPK_WORD ? static_cast<int16_t>(o.value & 0xFFFF)
                                   : static_cast<int32_t>(o.value & 0xFFFFFFFF);
  }
  if (row.type == ValueType::Int && integer && row.kind != OPK_LONG) {
    text = integer_literal(static_cast<int16_t>(value), row.kind);
  } else if (row.type == ValueType::Long && integer) {
    text = long_literal(static_cast<int32_t>(value), row.kind);
  } else if (row.type == ValueType::Float && row.kind == OPK_FLOAT) {
    double d = o.number;
    uint64_t bits;
    // The bit pattern goes into value, so floats can be compared exactly. Zero has the value 0,
    // but -0.0 has its sign bit set and is not taken for zero in condition().
    std::memcpy(&bits, &d, sizeof bits);
    value = static_cast<int64_t>(bits);
    text = float_literal(d);
    if (!text && float_const_literal(d)) {
      // A negative float needs a CONST.
      auto it = context_.float_constants.find(bits);
      if (it == context_.float_constants.end()) {
        std::string name =
            context_.names->fresh("neg" + std::to_string(context_.float_constants.size() + 1), "");
        it = context_.float_constants.emplace(bits, name).first;
        context_.constant_order.emplace_back(name, d);
      }
      text = it->second;
    }
  } else if (row.type == ValueType::String && row.kind == OPK_STRING) {
    text = string_literal(o.text);
  } else {
    inexpressible("an unknown constant opcode");
  }
  if (!text) {
    if (row.type == ValueType::Float) inexpressible("a float constant that is not finite");
    if (row.type == ValueType::String) inexpressible("a string constant that holds a line end");
    inexpressible("a constant pushed with a wider opcode than its value needs");
  }
  ExprPtr node = make_literal(row.type, *text, ins.offset);
  // The opcode and value stay with the node because other methods test them: the type bytes of
  // calls, the defaults of keywords and the zero in condition() are all recognised by them.
  node->code = ins.code;
  node->value = value;
  push(node);
}

// The right operand was pushed last and is popped first. Both must fit the operator's type as the
// translator would have chosen it, since the source shows neither the conversions nor the type.
void Reader::binary(const Instruction& ins, const OpSource& row) {
  ExprPtr right = pop();
  ExprPtr left = pop();
  if (left->left || right->left) inexpressible("an operand is a reference");
  ValueType t = row.type;
  // The percent operators work on floats alone and ignore the widening rule below, so this branch
  // returns early.
  if (row.form == Form::Percent) {
    expect(left, ValueType::Float, "the left operand");
    expect(right, ValueType::Float, "the right operand");
    auto node = make_expr();
    node->kind = Expr::Kind::Percent;
    node->type = ValueType::Float;
    node->text = row.keyword;
    node->level = row.precedence;
    node->children = {left, right};
    node->offset = ins.offset;
    push(node);
    return;
  }
  // Without a conversion an operand has its own type; the smaller type is
  // widened to the larger, and only then.
  if (left->kind != Expr::Kind::Conversion) settle(left, t);
  if (right->kind != Expr::Kind::Conversion) settle(right, t);
  ValueType nl = natural(left), nr = natural(right);
  if (t == ValueType::String) {
    if (nl != ValueType::String || nr != ValueType::String) inexpressible("a string operator with a number");
  } else {
    if (nl == ValueType::String || nr == ValueType::String) inexpressible("a numeric operator with a string");
    // At least one operand must have the operator's type by itself. A long addition of an integer
    // and a long is accepted, but one of two widened integers is refused, because the translator
    // would write an integer addition for it.
    if (rank(std::max(nl, nr)) != rank(t)) inexpressible("an operator of another type than its operands");
  }
  expect(left, t, "the left operand");
  expect(right, t, "the right operand");
  // The result comes from what the row pushes and not from the operand type: a comparison of two
  // floats leaves an integer.
  ValueType result = row.stack.push == StackEffect::Push::Int     ? ValueType::Int
                     : row.stack.push == StackEffect::Push::Long  ? ValueType::Long
                     : row.stack.push == StackEffect::Push::Float ? ValueType::Float
                                                                  : ValueType::String;
  push(make_binary(std::string(row.keyword), row.precedence, row.assoc == Assoc::Right, left, right, result,
                   ins.offset));
}

// Reads a call through the procedure's call table and records a CallSite with the types each
// argument had before and after conversion.
void Reader::call(const Instruction& ins) {
  int entry = frame_.call_entry(static_cast<uint16_t>(ins.operand.value));
  if (entry < 0) inexpressible("a procedure call off the call table");
  const CallEntry& callee = procedure_.calls[static_cast<size_t>(entry)];
  std::vector<ExprPtr> arguments(callee.arguments);
  CallSite site;
  site.caller = index_;
  site.callee = callee.name;
  site.offset = ins.offset;
  site.written.resize(callee.arguments);
  site.passed.resize(callee.arguments);
  // The last argument is on top, so they are filled in from the end. For each one the type byte
  // comes off first and then the value.
  for (size_t k = callee.arguments; k-- > 0;) {
    ExprPtr type = pop();
    if (type->kind != Expr::Kind::Literal || type->code != 0x4F || type->value < 0 || type->value > 3)
      inexpressible("a procedure argument without its type byte");
    ExprPtr value = pop();
    ValueType passed = static_cast<ValueType>(type->value);
    expect(value, passed, "argument " + std::to_string(k + 1) + " of " + callee.name);
    // An integer widened to float is recorded as passed Float and written Int, so the conversion
    // is still known although the printed call does not show it.
    site.passed[k] = passed;
    site.written[k] = natural(value);
    arguments[k] = value;
  }
  // Recorded only after every argument has passed its checks, so a refused call leaves no site.
  context_.calls.push_back(site);
  auto node = make_expr();
  node->kind = Expr::Kind::Call;
  node->call_style = Expr::CallStyle::Procedure;
  node->text = callee.name + ":";
  node->type = type_of_name(callee.name);
  node->children = std::move(arguments);
  node->offset = ins.offset;
  push(node);
}

// The low byte of the operand counts the arguments and the next byte holds the type character:
// 0x2502 is two arguments and the suffix '%'.
void Reader::call_by_name(const Instruction& ins) {
  unsigned count = static_cast<unsigned>(ins.operand.value & 0xFF);
  unsigned type_char = static_cast<unsigned>((ins.operand.value >> 8) & 0xFF);
  // No character for a float, else the suffix of the result's type.
  if (type_char != 0 && !is_type_suffix(static_cast<char>(type_char)))
    inexpressible("a call by name with an unknown type character");
  ValueType result = type_of_suffix(static_cast<char>(type_char));
  std::string prefix = "@" + std::string(type_suffix(result)) + "(";
  std::vector<ExprPtr> arguments(count + 1);
  for (size_t k = count; k-- > 0;) {
    ExprPtr type = pop();
    if (type->kind != Expr::Kind::Literal || type->code != 0x4F || type->value < 0 || type->value > 3)
      inexpressible("an argument without its type byte");
    ExprPtr value = pop();
    // Unlike in call(), no conversion is accepted: the type byte must simply be the value's own
    // type.
    if (value->kind == Expr::Kind::Conversion || value->left)
      inexpressible("an argument of a call by name is converted");
    if (settle(value, static_cast<ValueType>(type->value)) != static_cast<ValueType>(type->value))
      inexpressible("an argument of a call by name whose type byte is not its type");
    arguments[k + 1] = value;
  }
  // The name lies beneath all the arguments, so it is popped last. It becomes child 0, which is
  // why argument k is stored at k + 1.
  arguments[0] = expect(pop(), ValueType::String, "the name of a call by name");
  auto node = make_expr();
  node->kind = Expr::Kind::Call;
  node->call_style = Expr::CallStyle::ByName;
  node->text = prefix;
  node->type = result;
  node->children = std::move(arguments);
  node->offset = ins.offset;
  push(node);
}

// Besides building the call, this learns the procedure's declaration: argument types still unknown
// are filled in from the first call that shows them, and later calls must agree. The OpxFunction
// is shared through the context, so the order in which calls are read matters.
void Reader::opx_call(const Instruction& ins) {
  if (ins.operand.letter >= context_.module->opx.size())
    inexpressible("a call of an OPX the module's OPX table does not list");
  // A declaration's ordinal is a non-negative integer constant.
  if (ins.operand.value > 32767)
    inexpressible("an OPX procedure ordinal above 32767, which no declaration gives");
  auto it = context_.opx.find({ins.operand.letter, static_cast<unsigned>(ins.operand.value)});
  if (it == context_.opx.end() || !it->second->arity_known)
    inexpressible("an OPX procedure whose arguments cannot be told");
  std::shared_ptr<OpxFunction> fn = it->second;
  size_t count = fn->arguments.size();
  std::vector<ExprPtr> arguments(count);
  for (size_t k = count; k-- > 0;) {
    ExprPtr value = pop();
    if (value->left) inexpressible("an OPX argument is a reference");
    // by_reference may be shorter than the argument list; an argument past its end counts as
    // passed by value.
    if (k < fn->by_reference.size() && fn->by_reference[k]) {
      // BYREF: the variable's address, written as the variable.
      if (value->kind != Expr::Kind::Call || !value->addr)
        inexpressible("a BYREF argument of " + fn->name + " that is not a variable");
      ExprPtr var = value->children[0];
      if (fn->arguments[k] != ValueType::None && var->type != fn->arguments[k])
        inexpressible("a BYREF argument of " + fn->name + " of the wrong type");
      arguments[k] = var;
      continue;
    }
    // The result of an OPX procedure not typed yet takes the argument's
    // type, or the long an argument of no known type is declared as.
    if (value->kind != Expr::Kind::Conversion && value->value_type() == ValueType::None)
      settle(value, fn->arguments[k] != ValueType::None ? fn->arguments[k] : ValueType::Long);
    // With a conversion the declared type is the one converted to, since that is what the
    // procedure receives.
    ValueType declared = value->kind == Expr::Kind::Conversion ? value->type : value->value_type();
    if (fn->arguments[k] == ValueType::None) fn->arguments[k] = declared;
    if (fn->arguments[k] != declared)
      inexpressible("an OPX procedure called with two different argument types");
    expect(value, declared, "argument " + std::to_string(k + 1) + " of " + fn->name);
    arguments[k] = value;
  }
  auto node = make_expr();
  node->kind = Expr::Kind::Call;
  node->call_style = Expr::CallStyle::Procedure;
  // Nothing in the instruction tells the result type. It stays None until settle() sees the call
  // used where a type is wanted.
  node->type = ValueType::None;
  node->opx = fn;
  node->children = std::move(arguments);
  node->offset = ins.offset;
  push(node);
}

namespace {

// Whether the translator would take the start of a statement's first
// argument for the word (ON, OFF) that the keyword takes in another of its
// forms: a variable of that name, alone or as the leftmost operand.
bool read_as_word(const OpSourceTable& table, std::string_view keyword, const Expr& first) {
  // Follows the first child as long as the text starts with it, so in ON+1 the variable ON is
  // found. Names are compared without regard to case and in full length: ON% does not match the
  // word ON.
  const Expr* e = &first;
  while ((e->kind == Expr::Kind::Binary || e->kind == Expr::Kind::Percent ||
          e->kind == Expr::Kind::Conversion) &&
         !e->children.empty())
    e = e->children[0].get();
  if (e->kind != Expr::Kind::Variable) return false;
  // All rows of the keyword are searched, because the word may belong to another form than the one
  // being written.
  for (const OpSource* row : table.keyword_rows(keyword)) {
    for (const Alternative& a : row->alternatives) {
      if (a.word.empty() || a.word.size() != e->text.size()) continue;
      bool same = true;
      for (size_t i = 0; i < a.word.size() && same; ++i)
        same = (e->text[i] >= 'a' && e->text[i] <= 'z' ? e->text[i] - 'a' + 'A' : e->text[i]) == a.word[i];
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

// Reads a keyword with its arguments, as a function that pushes its result or as a statement that
// ends here. The shape chosen by the count byte tells how many values are on the stack: first the
// written arguments, then those the translator supplies.
void Reader::keyword(const Instruction& ins, const OpSource& row) {
  std::optional<Shape> shape = shape_of(row, ins);
  if (!shape) inexpressible(std::string(row.keyword) + " with a count byte that no form of it has");
  size_t written = shape->arguments.size();
  size_t total = stack_arguments(*shape);
  std::vector<ExprPtr> values(total);
  for (size_t k = total; k-- > 0;) values[k] = pop();
  std::vector<ExprPtr> shown;
  for (size_t k = 0; k < written; ++k) {
    shown.push_back(argument(*shape->arguments[k], values[k],
                             "argument " + std::to_string(k + 1) + " of " + std::string(row.keyword)));
  }
  // Arguments the translator supplies when they are not written: left out
  // when they are exactly what it supplies.
  bool defaults = true;
  for (size_t k = 0; k < shape->supplied.size(); ++k) {
    const Argument& a = *shape->supplied[k];
    const ExprPtr& e = values[written + k];
    int code = a.type == ArgType::Long ? 0x5F : 0x4F;
    // Both the opcode and the value must match. One difference is enough to write out all the
    // supplied arguments, since they are appended as a group.
    if (e->kind != Expr::Kind::Literal || e->code != code || e->value != a.default_value.value_or(0))
      defaults = false;
  }
  if (!defaults) {
    for (size_t k = 0; k < shape->supplied.size(); ++k) {
      shown.push_back(
          argument(*shape->supplied[k], values[written + k], "argument of " + std::string(row.keyword)));
    }
  }
  Text text;
  if (row.form == Form::Function) {
    auto node = make_expr();
    node->kind = Expr::Kind::Call;
    node->call_style = Expr::CallStyle::Function;
    node->text = row.keyword;
    node->type = row.type;
    node->children = std::move(shown);
    // Marks the call whose operand can be taken back as a variable by argument() and by the BYREF
    // case of opx_call().
    node->addr = row.keyword == "ADDR";
    node->offset = ins.offset;
    push(node);
    return;
  }
  text.add(std::string(row.keyword));
  std::string word(shape->alternative->word);
  if (!word.empty()) text.add(" " + word);
  for (size_t k = 0; k < shown.size(); ++k) {
    // After a word each argument follows a comma, as in KEYWORD ON,1; without a word a space comes
    // before the first one.
    text.add(k == 0 ? (word.empty() ? " " : ",") : ",");
    // A stored name cannot be renamed: where a word could capture it, it
    // is written in brackets (CURSOR (ON)).
    if (k == 0 && word.empty() && read_as_word(*context_.table, row.keyword, *shown[k])) {
      text.add("(").add(shown[k]).add(")");
    } else {
      text.add(shown[k]);
    }
  }
  if (row.special == Special::FieldList) {
    // Here the logical file is in the operand's letter, while the branch for LogFile below takes
    // it from the low byte of the value. In both, 0 to 25 give A to Z.
    unsigned letter = ins.operand.letter;
    if (letter > 25) inexpressible("a logical file beyond Z");
    text.add(std::string(",") + static_cast<char>('A' + letter));
    if (ins.operand.fields.size() > kMaxFileFields)
      inexpressible("more than " + std::to_string(kMaxFileFields) + " fields");
    for (const NameListField& f : ins.operand.fields) {
      // Only the name is written, so its suffix must give back the type stored beside it.
      if (f.type > 3 || type_of_name(f.name) != static_cast<ValueType>(f.type))
        inexpressible("a field whose type does not match its name");
      if (!stored_name(f.name)) inexpressible("a field name that the translator would not store so");
      text.add("," + f.name);
    }
  } else if (row.special == Special::LogFile) {
    unsigned letter = static_cast<unsigned>(ins.operand.value & 0xFF);
    if (letter > 25) inexpressible("a logical file beyond Z");
    text.add(std::string(" ") + static_cast<char>('A' + letter));
  }
  emit(Item::Kind::Statement, std::move(text), ins, &row);
}

// Each form pushes a node, adds to or ends a statement, records a TRAP, or throws. Expression
// forms leave first_ alone, so a statement starts at the first instruction that prepares its
// values.
void Reader::step(const Instruction& ins, const OpSource& row) {
  switch (row.form) {
    case Form::Variable: variable(ins, row); return;
    case Form::Constant: constant(ins, row); return;
    case Form::Compare:
    case Form::Binary:
    case Form::Percent: binary(ins, row); return;
    case Form::Unary: unary(ins, row); return;
    case Form::Conversion: conversion(ins, row); return;
    case Form::Drop: drop(ins, row); return;
    case Form::Assign: assign(ins, row); return;
    case Form::PrintItem:
    case Form::PrintSpace:
    case Form::PrintNewLine: print_part(ins, row); return;
    case Form::Input: input(ins, row); return;
    case Form::Statement:
    case Form::Function:
    case Form::DialogItem: keyword(ins, row); return;
    case Form::Call: call(ins); return;
    case Form::CallByName: call_by_name(ins); return;
    case Form::OpxCall: opx_call(ins); return;
    case Form::BranchIfFalse: condition(ins); return;
    case Form::Goto: emit_jump(Item::Kind::Goto, ins, jump_target(ins.operand.value)); return;
    case Form::OnErr:
      // An ONERR that points at its own instruction is ONERR OFF and is kept as -1.
      emit_jump(Item::Kind::OnErr, ins,
                ins.operand.value == ins.offset ? -1 : jump_target(ins.operand.value));
      return;
    case Form::Vector: vector_jump(ins); return;
    case Form::Trap:
      // Only one TRAP can wait at a time. It is cleared by emit(), or by bad() when the statement
      // fails.
      if (trapped_) inexpressible("TRAP in the middle of a statement");
      trapped_ = true;
      trap_at_ = at_;
      return;
    case Form::Return: return_value(ins); return;
    case Form::ZeroReturn: zero_return(ins, row); return;
    case Form::DebugOnly: inexpressible("a statement position of a debug translation");
    case Form::EvalOnly: inexpressible("an instruction that only EVAL's code holds");
  }
  inexpressible("an instruction with no source form");
}

// A prefix operator on the value on the stack.
void Reader::unary(const Instruction& ins, const OpSource& row) {
  ExprPtr e = pop();
  if (e->left || e->kind == Expr::Kind::Conversion)
    inexpressible("the operand of " + std::string(row.keyword) + " is converted");
  if (settle(e, row.type) != row.type)
    inexpressible("the operand of " + std::string(row.keyword) + " has the wrong type");
  // An operator that pushes an integer gives Int whatever its operand is; otherwise the result has
  // the operand's type.
  ValueType result = row.stack.push == StackEffect::Push::Int ? ValueType::Int : row.type;
  push(make_unary(std::string(row.keyword), row.precedence, e, result, ins.offset));
}

// A conversion the translator wrote: printed as its operand.
void Reader::conversion(const Instruction& ins, const OpSource& row) {
  ExprPtr e = pop();
  if (e->left || e->kind == Expr::Kind::Conversion) inexpressible("a conversion of a conversion");
  if (settle(e, row.type) != row.type) inexpressible("a conversion from the wrong type");
  ValueType to = row.stack.push == StackEffect::Push::Int    ? ValueType::Int
                 : row.stack.push == StackEffect::Push::Long ? ValueType::Long
                                                             : ValueType::Float;
  ExprPtr node = make_conversion(e, to, ins.offset);
  // expect() compares this opcode with the one the table gives, so the node has to carry it.
  node->code = ins.code;
  push(node);
}

// A call's result dropped: the call as a statement.
void Reader::drop(const Instruction& ins, const OpSource& row) {
  ExprPtr e = pop();
  // Only a call can stand alone as a statement. For an OPX procedure whose result has no type yet,
  // the type of the drop opcode settles it.
  if (e->kind != Expr::Kind::Call) inexpressible("a value dropped that is not a call's result");
  if (settle(e, row.type) != row.type) inexpressible("a result dropped as the wrong type");
  Text text;
  text.add(e);
  emit(Item::Kind::Statement, std::move(text), ins, &row);
}

// An assignment to the variable under the value.
void Reader::assign(const Instruction& ins, const OpSource& row) {
  // The reference was pushed before the value, so the value comes off first.
  ExprPtr value = pop();
  ExprPtr target = pop();
  if (!is_reference(target) || target->type != row.type)
    inexpressible("an assignment to something that is not a variable of its type");
  expect(value, row.type, "the value assigned");
  Text text;
  text.add(target).add("=").add(value);
  emit(Item::Kind::Statement, std::move(text), ins, &row);
}

// INPUT and its kind: a statement on a variable.
void Reader::input(const Instruction& ins, const OpSource& row) {
  ExprPtr target = pop();
  if (!is_reference(target) || target->type != row.type)
    inexpressible(std::string(row.keyword) + " of something that is not a variable of its type");
  Text text;
  text.add(std::string(row.keyword) + " ").add(target);
  emit(Item::Kind::Statement, std::move(text), ins, &row);
}

// A conditional jump: its condition, a long or float one without its comparison with zero.
void Reader::condition(const Instruction& ins) {
  ExprPtr c = pop();
  if (c->left || c->kind == Expr::Kind::Conversion) inexpressible("a condition that is converted");
  // An untyped OPX result used directly as a condition becomes an integer.
  settle(c, ValueType::Int);
  if (c->value_type() != ValueType::Int) inexpressible("a condition that is not an integer");
  // A long or float condition is compared with a zero of its own type.
  if (c->kind == Expr::Kind::Binary && c->text == "<>") {
    const ExprPtr& l = c->children[0];
    const Expr& r = *c->children[1];
    bool long_zero = r.kind == Expr::Kind::Literal && r.code == 0x5F && r.value == 0;
    bool float_zero = r.kind == Expr::Kind::Literal && r.code == 0x2A && r.value == 0;
    // With a long x&, the test x&<>0 against a long zero is written as x& alone, and the
    // translator adds the comparison again. The left side must be long or float without a
    // conversion; an integer compared with 0 keeps its comparison, as its zero has another opcode.
    if ((long_zero && l->kind != Expr::Kind::Conversion && l->value_type() == ValueType::Long) ||
        (float_zero && l->kind != Expr::Kind::Conversion && l->value_type() == ValueType::Float))
      c = l;
  }
  Text text;
  text.add(c);
  emit_jump(Item::Kind::Condition, ins, jump_target(ins.operand.value), std::move(text));
}

// VECTOR: its index and its jump table.
void Reader::vector_jump(const Instruction& ins) {
  ExprPtr index = expect(pop(), ValueType::Int, "the VECTOR index");
  if (ins.operand.kind != OPK_JUMP_TABLE16) inexpressible("a VECTOR without its 16-bit count");
  Text text;
  text.add(index);
  emit_jump(Item::Kind::Vector, ins, -1, std::move(text));
  // The targets are added after emit_jump(), which has checked them and just appended the item
  // they belong to. The item's own target stays -1 and is not used as a jump.
  for (int64_t t : ins.operand.targets) items_.back().targets.push_back(static_cast<int32_t>(t));
}

// RETURN with the value on the stack.
void Reader::return_value(const Instruction& ins) {
  // The procedure's name gives its type through its suffix, and the value must have that type or
  // be converted to it.
  ExprPtr value = expect(pop(), type_of_name(procedure_.name), "the value returned");
  Text text;
  text.add("RETURN ").add(value);
  emit(Item::Kind::Return, std::move(text), ins, nullptr);
}

// RETURN of the zero of the procedure's type.
void Reader::zero_return(const Instruction& ins, const OpSource& row) {
  if (row.type != type_of_name(procedure_.name))
    inexpressible("a return of another type than the procedure's");
  Text text;
  text.add("RETURN");
  emit(Item::Kind::ZeroReturn, std::move(text), ins, nullptr);
}

// Replaces the statement that failed with one Bad item and puts the Reader back in step after it.
// Only the first problem of the procedure is reported in the result; each Bad item keeps its own
// reason.
void Reader::bad(size_t failed, const std::string& reason) {
  if (result_.problem.empty()) {
    result_.problem = reason;
    result_.problem_offset = code_[failed].offset;
  }
  // The statement around the failure: from its first instruction to where
  // the stack is empty again.
  size_t last = code_.size();
  int depth = 0;
  for (size_t j = first_; j < code_.size(); ++j) {
    const OpSource* row = row_of(*context_.table, code_[j]);
    int pops = 0, pushes = 0;
    if (row == nullptr || !stack_effect(context_, procedure_, code_[j], *row, pops, pushes)) break;
    depth += pushes - pops;
    // Counting starts at first_, but the end is accepted only from the failed instruction on. For
    // an assignment that fails at its last instruction, the depth goes 1, 2 and back to 0, and the
    // item ends there.
    if (j >= failed && depth <= 0) {
      last = j + 1;
      break;
    }
  }
  Item item;
  item.kind = Item::Kind::Bad;
  item.start = code_[first_].offset;
  const Instruction& end = code_[last - 1];
  item.end = static_cast<uint16_t>(end.offset + end.size);
  item.reason = reason;
  items_.push_back(std::move(item));
  stack_.clear();
  trapped_ = false;
  first_ = last;
  // last is at least failed + 1, so the loop in run() resumes after the failed instruction and
  // cannot meet it again.
  at_ = last - 1;
}

// Works in three passes: it collects the jump targets, reads the instructions into items, and then
// checks each jump against the places where statements start. It moves items_ and result_ out at
// the end, so a Reader serves for one run.
ReadResult Reader::run() {
  for (const Instruction& ins : code_) {
    const OpSource* row = row_of(*context_.table, ins);
    if (row == nullptr) continue;
    if (row->form == Form::BranchIfFalse || row->form == Form::Goto || row->form == Form::OnErr)
      targets_.insert(ins.operand.value);
    for (int64_t t : ins.operand.targets) targets_.insert(t);
  }
  for (at_ = 0; at_ < code_.size(); ++at_) {
    const Instruction& ins = code_[at_];
    const OpSource* row = row_of(*context_.table, ins);
    try {
      if (row == nullptr) inexpressible("an unknown opcode");
      if (row->series3_unconfirmed && context_.table->layout() == OpSource::layout_series3)
        inexpressible(std::string(row->mnemonic) + ", whose form in a Series 3 module no module has shown");
      if (ins.truncated) inexpressible("the code ends in the middle of an instruction");
      // A statement must begin where a jump lands. An open PRINT is closed and goes on as a new
      // statement, but values on the stack or a waiting TRAP cannot be split.
      if (targets_.count(ins.offset) != 0) {
        flush_print();
        if (!stack_.empty() || trapped_) inexpressible("a jump into the middle of a statement");
        first_ = at_;
      }
      step(ins, *row);
    } catch (const Inexpressible& e) {
      // An open PRINT was read without fault and comes earlier in the code, so it is appended
      // before the Bad item.
      flush_print();
      bad(at_, e.reason);
    }
  }
  flush_print();
  // Values or a TRAP left over belong to a statement that was never ended; everything from first_
  // on becomes a Bad item.
  if (!stack_.empty() || trapped_) {
    if (first_ < code_.size()) {
      at_ = code_.size() - 1;
      bad(at_, "the code ends in the middle of a statement");
    }
  }
  // Every jump must land where a statement starts.
  std::set<uint16_t> starts;
  for (const Item& item : items_) {
    // A Bad item is no valid landing place, so a jump to one turns Bad in the loop below.
    if (item.kind != Item::Kind::Bad) starts.insert(item.start);
  }
  for (Item& item : items_) {
    bool broken = false;
    if (item.kind == Item::Kind::Condition || item.kind == Item::Kind::Goto ||
        item.kind == Item::Kind::OnErr) {
      broken = item.target >= 0 && starts.count(static_cast<uint16_t>(item.target)) == 0;
      // Tested apart because the cast above would turn 0x10000 into 0 and could find a statement
      // there. ONERR OFF passes both tests, as its target is negative.
      if (item.target > 0xFFFF) broken = true;
    } else if (item.kind == Item::Kind::Vector) {
      // One target without a statement makes the whole VECTOR Bad, since its table is written as
      // one statement.
      for (int32_t t : item.targets)
        broken = broken || t < 0 || t > 0xFFFF || starts.count(static_cast<uint16_t>(t)) == 0;
    }
    if (!broken) continue;
    // A problem found while reading comes first and is kept; otherwise the offset of the jump
    // itself is reported.
    if (result_.problem.empty()) {
      result_.problem = "a jump to a place where no statement starts";
      result_.problem_offset = item.jump;
    }
    item.kind = Item::Kind::Bad;
    item.reason = "a jump to a place where no statement starts";
  }
  result_.items = std::move(items_);
  return std::move(result_);
}

}  // namespace

// Each procedure gets a new Reader, but what is learned about OPX procedures, call sites and float
// constants stays in the context and carries over to the procedures read after it.
ReadResult read_statements(ModuleContext& context, size_t index, const Procedure& procedure,
                           const std::vector<Instruction>& code, const FrameMap& frame) {
  Reader reader(context, index, procedure, code, frame);
  return reader.run();
}

}  // namespace kestren::rebuild
