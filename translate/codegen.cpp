// The code generator. Opcodes come from the per-opcode source data (looked
// up once by form, keyword and type); the code is built as instruction
// records in source order (the records decode_code reads), the jumps are
// resolved on the records once every label is placed, and the records are
// written out through the operand encoder (procedure/encode_code.h).
#include "translate/codegen.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "procedure/encode_code.h"
#include "procedure/frame_layout.h"
#include "procedure/operand.h"
#include "procedure/stack_depth.h"

namespace kestren::tran {
namespace {

// The type a value has on the stack once value() has written it: the conversion's target if there
// is one, otherwise the node's own type. Rows that consume an operand are picked by this, because
// the conversion has already been written by then.
ValueType effective(const Expr& e) { return e.convert != ValueType::None ? e.convert : e.type; }

bool is_compare(Op op) {
  return op == Op::Less || op == Op::LessEqual || op == Op::Greater || op == Op::GreaterEqual ||
         op == Op::Equal || op == Op::NotEqual;
}

// Writes one procedure and then is done. Labels, jumps, loops and OPX signatures belong to that
// procedure, so a fresh Generator is needed for the next one. Instructions are appended through
// op_with, which keeps code_ and at_ in step.
class Generator {
 public:
  Generator(const ProcedureSyntax& syntax, ProcedureInfo& info, const OpcodeRows& rows,
            Diagnostics& diagnostics, kestren::Procedure& out, uint32_t index,
            std::vector<StatementSpan>& spans)
      : syntax_(syntax),
        info_(info),
        table_(rows.table()),
        ops_(rows),
        diagnostics_(diagnostics),
        out_(out),
        index_(index),
        spans_(spans) {}

  // The order matters. The frame comes first because variable and call instructions copy offsets
  // out of it. Jumps are resolved before encoding because the encoder reads the finished records.
  // The stack depth comes last because it reads both out_ and the records.
  void run() {
    out_.name = syntax_.name;
    out_.line = syntax_.line;
    lay_out_frame();
    // About an instruction for each statement and expression node the
    // parser counted: room for them at once, so that the records are not
    // moved again and again as the code grows.
    code_.reserve(syntax_.least_code);
    emit_block(syntax_.body);
    // Looks at the last top-level statement alone: a body ending in an IF whose branches all
    // RETURN still gets the closing return. A label placed at the very end of such a body
    // therefore has an instruction to land on. The empty test comes first because back() needs an
    // element.
    if (syntax_.body.empty() || syntax_.body.back().kind != Stmt::Kind::Return) {
      size_t from = at_;
      op(ops_.typed(Form::ZeroReturn, "", info_.type));
      span(syntax_.end_at, after(syntax_.end_at, "ENDP"), from);
    }
    resolve_jumps();
    if (at_ > kMaxProcedureCode)
      diagnostics_.error(syntax_.at, "procedure " + syntax_.name + " has too much code");
    out_.code = encode_code(code_);
    out_.code_length = static_cast<uint16_t>(out_.code.size());
    count_stack_depth();
  }

 private:
  // ---- Frame -------------------------------------------------------------

  void lay_out_frame() {
    std::vector<size_t> global_names, call_names;
    for (const auto& g : info_.globals) global_names.push_back(g->name.size());
    for (const CallTarget& c : info_.calls) call_names.push_back(c.name.size());
    const FrameLayout layout(global_names, call_names, info_.parameters.size(), info_.externals.size());
    // call_offsets_ is filled in the order of info_.calls, so an expression's call_entry indexes
    // both.
    for (size_t i = 0; i < info_.calls.size(); ++i) {
      call_offsets_.push_back(static_cast<uint16_t>(layout.call_offset(i)));
      out_.calls.push_back(CallEntry{info_.calls[i].name, info_.calls[i].arguments});
    }
    for (size_t i = 0; i < info_.parameters.size(); ++i)
      info_.parameters[i]->offset = static_cast<uint16_t>(layout.parameter_offset(i));
    for (size_t i = 0; i < info_.externals.size(); ++i) {
      auto& x = info_.externals[i];
      x->offset = static_cast<uint16_t>(layout.external_offset(i));
      out_.externals.push_back(ExternalReference{
          x->name, static_cast<uint8_t>(static_cast<uint8_t>(x->type) | (x->array ? 0x80 : 0))});
    }
    // Globals and locals follow the fixed part of the frame, one after another. The running offset
    // has 32 bits so that passing 65535 can be seen instead of wrapping.
    uint32_t at = layout.variables_start();
    auto place = [&](Symbol& s) {
      const VariableStorage storage = variable_storage(s.type, s.array, s.count, s.length);
      // The count of an array and the maximum length of a string have their own places inside the
      // variable's storage. Each is recorded as a fixup with its own offset, apart from that of
      // the value.
      if (s.array)
        out_.arrays.push_back(ArrayFixup{static_cast<uint16_t>(at + storage.array_count), s.count});
      if (s.type == ValueType::String)
        out_.strings.push_back(
            StringFixup{static_cast<uint16_t>(at + storage.string_length), static_cast<uint8_t>(s.length)});
      // Instructions address the value itself, so the offset skips whatever the storage holds
      // before it.
      s.offset = static_cast<uint16_t>(at + storage.value);
      at += storage.size;
      // Once past the limit the offset is held at 65536: 65530 plus a variable of 10 bytes gives
      // 65540, which becomes 65536. Further variables cannot wrap it back into range, so the test
      // after the loops still sees the overflow.
      if (at > 0xFFFF) at = 0x10000;
    };
    for (auto& g : info_.globals) {
      place(*g);
      out_.globals.push_back(GlobalDeclaration{
          g->name, static_cast<uint8_t>(static_cast<uint8_t>(g->type) | (g->array ? 0x80 : 0)), g->offset});
    }
    // Locals take space after the globals but get no declaration entry in out_.
    for (auto& l : info_.locals) place(*l);
    if (at > 0xFFFF) {
      diagnostics_.error(syntax_.at, "the variables of " + syntax_.name + " need more than 65535 bytes");
      // Brought back into 16 bits so that generation can go on and report further errors.
      at = 0xFFFF;
    }
    out_.frame_size = static_cast<uint16_t>(at);
    // The parameter types are written last parameter first: for parameters a%, b$ the type of b$
    // comes before that of a%.
    for (auto it = info_.parameters.rbegin(); it != info_.parameters.rend(); ++it)
      out_.parameter_types.push_back(static_cast<uint8_t>((*it)->type));
  }

  // The header's stack depth: the translator's count replayed over the
  // records just written (procedure/stack_depth.h), the one rule kestren-src
  // checks headers with.
  void count_stack_depth() {
    // Answers from the OPX calls this procedure has written. A pair that was not recorded gives
    // nullopt, which leaves the count to decide what to do without a signature.
    auto opx = [this](uint8_t index, uint16_t ordinal) -> std::optional<OpxSignature> {
      auto it = opx_signatures_.find({index, ordinal});
      if (it == opx_signatures_.end()) return std::nullopt;
      return it->second;
    };
    StackDepth depth = translator_stack_depth(out_, code_, table_, opx);
    if (!depth.complete())
      diagnostics_.error(syntax_.at, "the stack depth of " + syntax_.name + " cannot be counted: " +
                                         depth.problem + " at code offset " + std::to_string(depth.offset));
    // A depth beyond the 16-bit field is held at 65535.
    out_.stack_depth = static_cast<uint16_t>(depth.max_depth > 0xFFFF ? 0xFFFF : depth.max_depth);
  }

  // ---- Instructions ----------------------------------------------------

  // Appends the instruction of `row` at the current code offset, its
  // operand of the row's kind and set in place by `fill`.
  template <class Fill>
  Instruction& op_with(const OpSource& row, Fill fill) {
    // The reference returned at the end points into code_, so it holds just until the next
    // instruction is appended and may move the vector.
    Instruction& i = code_.emplace_back();
    i.offset = static_cast<uint16_t>(at_);
    i.code = row.code;
    i.extension = row.extension;
    // The row's index is found by pointer subtraction, so `row` has to be an element of the
    // table's own rows and not a copy.
    i.entry = static_cast<int32_t>(&row - table_.rows().data());
    i.operand.kind = row.kind;
    fill(i.operand);
    // Measured after `fill`, since the size is taken from the record with its operand in place. An
    // operand of variable length must have its final length by now; resolving jumps later changes
    // values but not sizes.
    i.size = instruction_size(i);
    at_ += i.size;
    if (row.series3_unconfirmed && table_.layout() == OpSource::layout_series3) unconfirmed(row);
    return i;
  }

  // A row whose form in a Series 3 module no module has shown: written as
  // ER5 writes it, with one warning a kind for the whole translation.
  void unconfirmed(const OpSource& row) {
    // The variables' and constants' rows: one kind.
    const std::string what =
        row.keyword.empty() ? "long and float values are held" : std::string(row.keyword) + " is written";
    // The message text is also the key that prevents repeats: an equal warning already in the list
    // ends the method. Putting a name or position into it would bring the warning back at each
    // use.
    std::string message = "no Series 3 module has shown how " + what + ": written as for ER5";
    for (const Diagnostics::Entry& e : diagnostics_.warnings())
      if (e.message == message) return;
    diagnostics_.warning(statement_at_, "unconfirmed", std::move(message));
  }
  // The same with the operand's one value (a frame offset, a byte, a word, a
  // long, a letter), or with none.
  Instruction& op(const OpSource& row, int64_t value) {
    // What the value means depends on the row's operand kind; for a branch it is the target's code
    // offset, not the distance to it.
    return op_with(row, [value](Operand& o) { o.value = value; });
  }
  Instruction& op(const OpSource& row) {
    return op_with(row, [](Operand&) {});
  }

  // ---- Jumps -------------------------------------------------------------

  int new_label() {
    // A label is its index in label_positions_, and -1 marks one that has not been placed yet.
    label_positions_.push_back(-1);
    return static_cast<int>(label_positions_.size() - 1);
  }
  void place(int label) { label_positions_[label] = static_cast<int64_t>(at_); }
  // Whichever comes first, the jump or the label itself, creates the entry, and the other finds it
  // by name. Forward and backward jumps thus share one label number.
  int source_label(const std::string& name) {
    auto it = source_labels_.find(name);
    if (it != source_labels_.end()) return it->second;
    int label = new_label();
    source_labels_[name] = label;
    return label;
  }
  void jump(const OpSource& row, int label) {
    // Recorded before the instruction is appended: code_.size() is then the index the new record
    // will get and at_ its offset. After op() both would point one instruction too far.
    jumps_.push_back(Jump{code_.size(), -1, at_, label});
    op(row);
  }
  // Each target of a jump table, or a branch's, set to its label's place.
  void resolve_jumps() {
    for (const Jump& j : jumps_) {
      int64_t target = label_positions_[j.label];
      if (target < 0) continue;  // the checker has reported it
      // For a jump at 160 back to a label at 100 the distance is -60. It is cut to 16 bits as
      // 65476, read back as -60, and added to the instruction's offset to give 100 again. The
      // record thus keeps the absolute target.
      int64_t distance = target - static_cast<int64_t>(j.base);
      if (distance < -32768 || distance > 32767)
        diagnostics_.error(syntax_.at, "a jump in " + syntax_.name + " is too far (more than 32767 bytes)");
      Instruction& i = code_[j.instruction];
      int64_t resolved =
          static_cast<int64_t>(i.offset) + static_cast<int16_t>(static_cast<uint16_t>(distance & 0xFFFF));
      if (j.entry < 0)
        i.operand.value = resolved;
      else
        i.operand.targets[static_cast<size_t>(j.entry)] = resolved;
    }
  }

  // ---- Expressions -------------------------------------------------------

  void integer_constant(ValueType type, int64_t v) {
    uint8_t kind = integer_constant_kind(type, v);
    // The value is kept as the unsigned bit pattern of its operand's width: -1 becomes 255 as a
    // byte, 65535 as a word and 4294967295 as a long.
    int64_t mask = kind == OPK_BYTE ? 0xFF : kind == OPK_WORD ? 0xFFFF : 0xFFFFFFFF;
    op(ops_.constant(type, kind), v & mask);
  }

  // The operand carries the number twice, as its raw 64 bits and as a double. The two must agree,
  // so both are set from the same v.
  void float_constant(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    op_with(ops_.constant(ValueType::Float, OPK_FLOAT), [&](Operand& o) {
      o.value = static_cast<int64_t>(bits);
      o.number = v;
    });
  }

  void string_constant(const std::string& s) {
    op_with(ops_.constant(ValueType::String, OPK_STRING), [&](Operand& o) { o.text = s; });
  }

  void literal(const Expr& e) {
    switch (e.type) {
      case ValueType::Int:
      case ValueType::Long: integer_constant(e.type, e.integer); break;
      case ValueType::Float: float_constant(e.number); break;
      default: string_constant(e.text); break;
    }
  }

  // Parameters and externals are reached through the indirect rows, globals and locals through the
  // direct ones. A missing symbol counts as direct.
  bool indirect(const Symbol* s) const {
    return s && (s->storage == Symbol::Storage::Parameter || s->storage == Symbol::Storage::External);
  }

  // The index of an element (or element 1 for a%()).
  void index(const Expr& e) {
    if (e.empty_subscript)
      integer_constant(ValueType::Int, 1);
    else
      value(*e.operands[0]);
  }

  // With `left` the rows that push a reference are used, without it those that push the value.
  // What the opcode needs on the stack is written first: a field's name, with the file letter as
  // operand, or an element's index, with the frame offset as operand. A variable without a symbol
  // gets offset 0.
  void variable_access(const Expr& e, bool left) {
    ValueType t = e.type;
    if (e.kind == Expr::Kind::Field) {
      string_constant(e.name);
      op(ops_.variable(left, false, false, true, t), e.letter);
    } else {
      if (e.subscript) index(e);
      op(ops_.variable(left, e.subscript, indirect(e.symbol), false, t), e.symbol ? e.symbol->offset : 0);
    }
  }

  // A by-reference or var argument: the left reference, then for a
  // by-reference one its address.
  void reference_argument(const Expr& e, bool address) {
    // The expression after the # already yields the address, so neither a reference nor an ADDR
    // instruction is written.
    if (e.kind == Expr::Kind::Hash) {
      value(*e.operands[0]);
      return;
    }
    variable_access(e, true);
    if (address) {
      op(ops_.mnemonic(e.type == ValueType::String ? "ADDRStr" : "ADDR"));
    }
  }

  void argument(const Expr& e, const Argument& a) {
    if (a.mode == ArgMode::Var || a.mode == ArgMode::Ref)
      reference_argument(e, a.mode == ArgMode::Ref);
    else
      value(e);
  }

  // Pushes the arguments the source left out, after those it wrote. One without a default value is
  // pushed as 0, and types other than Long and Float go as Int constants.
  void supplied(const Shape& shape) {
    for (const Argument* a : shape.supplied) {
      int64_t v = a->default_value.value_or(0);
      switch (a->type) {
        case ArgType::Long: integer_constant(ValueType::Long, v); break;
        case ArgType::Float: float_constant(static_cast<double>(v)); break;
        default: integer_constant(ValueType::Int, v); break;
      }
    }
  }

  // Writes an expression in postfix order: operands by recursion, then the node's opcode, then the
  // node's conversion. For a% + 1.5 that is a%, its conversion to Float, 1.5, and the Float
  // addition.
  void value(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: literal(e); break;
      case Expr::Kind::Variable:
      case Expr::Kind::Field: variable_access(e, e.reference); break;
      case Expr::Kind::Unary: {
        const Expr& operand = *e.operands[0];
        value(operand);
        op(ops_.typed(Form::Unary, operator_keyword(e.op), effective(operand)));
        break;
      }
      case Expr::Kind::Binary: {
        value(*e.operands[0]);
        value(*e.operands[1]);
        Form form = is_compare(e.op) ? Form::Compare : Form::Binary;
        // The row is picked by the left operand's type after conversion, not by the node's own
        // type. Two Float operands of a comparison thus select the Float comparison, whatever type
        // its result has.
        op(ops_.typed(form, operator_keyword(e.op), effective(*e.operands[0])));
        break;
      }
      case Expr::Kind::Percent:
        value(*e.operands[0]);
        value(*e.operands[1]);
        op(ops_.typed(Form::Percent, operator_keyword(e.op), ValueType::None));
        break;
      case Expr::Kind::Function: function(e); break;
      case Expr::Kind::Call:
        if (e.opx >= 0)
          opx_call(e);
        else
          procedure_call(e);
        break;
      case Expr::Kind::CallByName: call_by_name(e); break;
      case Expr::Kind::Hash: value(*e.operands[0]); break;
    }
    // A Hash node writes its operand, which brings its own conversion, so none is added here.
    if (e.convert != ValueType::None && e.kind != Expr::Kind::Hash) {
      op(ops_.conversion(e.type, e.convert, e.unsigned_convert));
    }
  }

  void function(const Expr& e) {
    // Without a row or an argument shape there is nothing to select the opcode by, so the call
    // writes no code.
    if (!e.row || !e.shape) return;
    for (size_t i = 0; i < e.operands.size(); ++i) argument(*e.operands[i], *e.shape->arguments[i]);
    supplied(*e.shape);
    op(*e.row, e.shape->q ? *e.shape->q : 0);
  }

  void type_byte(ValueType t) { integer_constant(ValueType::Int, static_cast<int64_t>(t)); }

  // Each argument is followed by its type, pushed as an Int constant: two arguments make four
  // values before the call opcode. The type the checker recorded for the call is preferred to the
  // operand's own.
  void procedure_call(const Expr& e) {
    for (size_t i = 0; i < e.operands.size(); ++i) {
      value(*e.operands[i]);
      type_byte(i < e.call.types.size() ? e.call.types[i] : e.operands[i]->type);
    }
    // The operand is the frame offset of the procedure's entry among the calls, which
    // lay_out_frame worked out. Without an entry it is 0.
    op(ops_.typed(Form::Call, "", ValueType::None),
       e.call.call_entry >= 0 ? call_offsets_[e.call.call_entry] : 0);
  }

  // Operand 0 is what the call goes by and gets no type byte. The arguments start at operand 1,
  // hence the i - 1 into the types.
  void call_by_name(const Expr& e) {
    value(*e.operands[0]);
    for (size_t i = 1; i < e.operands.size(); ++i) {
      value(*e.operands[i]);
      type_byte(e.call.types[i - 1]);
    }
    // The argument count, then the type character (0 for none).
    int64_t suffix = e.text.empty() ? 0 : static_cast<unsigned char>(e.text[0]);
    // The count sits in the low byte and the character in the high one: two arguments and the
    // suffix % (37) give 2 + 37 * 256 = 9474.
    op(ops_.typed(Form::CallByName, "", ValueType::None),
       static_cast<int64_t>((e.operands.size() - 1) & 0xFF) | suffix << 8);
  }

  void opx_call(const Expr& e) {
    for (const ExprPtr& a : e.operands) {
      // Needs both flags. An argument with `reference` alone goes through value(), which writes
      // the left reference without taking its address. Unlike a procedure call, no type bytes are
      // pushed.
      if (a->reference && a->address)
        reference_argument(*a, true);
      else
        value(*a);
    }
    op_with(ops_.typed(Form::OpxCall, "", ValueType::None), [&](Operand& o) {
      o.letter = static_cast<uint8_t>(e.opx);
      o.value = e.ordinal;
    });
    // Noted for count_stack_depth. The first call of an (OPX, ordinal) pair sets the signature,
    // and later calls leave it as it is.
    opx_signatures_.try_emplace({static_cast<uint8_t>(e.opx), e.ordinal},
                                OpxSignature{static_cast<int>(e.operands.size()), e.type});
  }

  // ---- Statements --------------------------------------------------------

  // The code written since `from` as the statement text [at, end), where
  // that is one line of the main file.
  void span(Position at, Position end, size_t from) {
    // A statement that wrote no code gets no span, and neither does code past 65535, whose offsets
    // would not fit the span's 16 bits.
    if (at.file != 0 || end.file != 0 || at.line == 0 || at.line != end.line || at_ <= from || at_ > 0xFFFF)
      return;
    spans_.push_back(StatementSpan{index_, at.line, at.column, end.column, static_cast<uint16_t>(from),
                                   static_cast<uint16_t>(at_)});
  }
  // Gives the end column of a keyword that the tree stores by its start alone: ENDP at column 3
  // ends at column 7, which is not part of it.
  static Position after(Position at, std::string_view word) {
    at.column += static_cast<uint32_t>(word.size());
    return at;
  }

  void condition(const Expr& e, int false_label) {
    value(e);
    ValueType t = effective(e);
    // Long and Float values are first compared with zero, which leaves a truth value for the
    // branch: 0.5 becomes 0.5 <> 0, which is true. An Int goes to the branch as it is.
    if (t == ValueType::Long) {
      integer_constant(ValueType::Long, 0);
      op(ops_.typed(Form::Compare, "<>", ValueType::Long));
    } else if (t == ValueType::Float) {
      float_constant(0.0);
      op(ops_.typed(Form::Compare, "<>", ValueType::Float));
    }
    jump(ops_.typed(Form::BranchIfFalse, "", ValueType::None), false_label);
  }

  void emit_block(const Block& block) {
    for (const Stmt& s : block) statement(s);
  }

  void statement(const Stmt& s) {
    // The destructor of Restore puts the outer position back on each way out, an exception
    // included. Instructions written after a nested block, such as the jump closing a loop, are
    // then attributed to the structure again.
    const Position outer = statement_at_;
    statement_at_ = s.at;
    struct Restore {
      Position& at;
      Position was;
      ~Restore() { at = was; }
    } restore{statement_at_, outer};
    size_t from = at_;
    bool whole = true;
    switch (s.kind) {
      case Stmt::Kind::Assign:
        // The reference to the target goes on the stack before the value, and the target's type
        // picks the assigning row.
        variable_access(*s.target, true);
        value(*s.value);
        op(ops_.typed(Form::Assign, "", s.target->type));
        break;
      case Stmt::Kind::Keyword:
        if (!s.row) break;
        for (size_t i = 0; i < s.args.size(); ++i) argument(*s.args[i], *s.shape->arguments[i]);
        if (s.shape) supplied(*s.shape);
        // Placed after the arguments so that the TRAP byte ends up directly in front of the
        // opcode.
        trap_here();
        op(*s.row, s.shape && s.shape->q ? *s.shape->q : 0);
        break;
      case Stmt::Kind::Print: {
        for (const PrintItem& item : s.items) {
          value(*item.value);
          op(ops_.typed(Form::PrintItem, s.name, item.value->type));
          // PRINT 1,2 gives item, space, item, new line. Another separator than a comma adds
          // nothing between the items.
          if (item.separator == Tok::Comma) op(ops_.typed(Form::PrintSpace, s.name, ValueType::None));
        }
        // A separator after the last item holds back the new line; a statement without items still
        // writes one.
        bool trailing = !s.items.empty() && s.items.back().separator != Tok::End;
        // find_row gives null where the keyword has no new-line row, and then nothing is written;
        // typed() would throw.
        if (!trailing)
          if (const OpSource* row = find_row(Form::PrintNewLine, s.name)) op(*row);
        break;
      }
      case Stmt::Kind::Input:
        variable_access(*s.target, true);
        trap_here();
        if (s.row) op(*s.row);
        break;
      case Stmt::Kind::Evaluate:
        value(*s.value);
        // The value's type picks the row that takes the unused result off the stack.
        op(ops_.typed(Form::Drop, "", s.value->type));
        break;
      case Stmt::Kind::If: {
        // Every taken branch leaves through `end`, while each branch has its own `next` for a
        // condition that fails.
        int end = new_label();
        // An ELSEIF's line holds the jump to ENDIF before it and its condition.
        size_t line_from = at_;
        for (size_t i = 0; i < s.branches.size(); ++i) {
          int next = new_label();
          condition(*s.branches[i].condition, next);
          span(s.branches[i].at, s.branches[i].end, line_from);
          emit_block(s.branches[i].body);
          // The last branch without an ELSE falls through to `end` by itself, so it needs no jump.
          bool more = i + 1 < s.branches.size() || s.has_else;
          line_from = at_;
          if (more) jump(goto_row(), end);
          // Placed after the jump to `end`, so that a failing condition skips that jump and
          // reaches the following branch.
          place(next);
        }
        if (s.has_else) {
          span(s.else_at, after(s.else_at, "ELSE"), line_from);
          emit_block(s.else_body);
        }
        place(end);
        whole = false;
        break;
      }
      case Stmt::Kind::While: {
        int top = new_label(), end = new_label();
        place(top);
        condition(*s.branches[0].condition, end);
        span(s.branches[0].at, s.branches[0].end, from);
        // CONTINUE goes back to `top`, where the condition is tested anew. The entry is popped
        // after the body, so that BREAK and CONTINUE find the innermost loop at the back.
        loops_.push_back(Loop{top, end});
        emit_block(s.branches[0].body);
        loops_.pop_back();
        size_t back = at_;
        jump(goto_row(), top);
        span(s.close_at, after(s.close_at, "ENDWH"), back);
        place(end);
        whole = false;
        break;
      }
      case Stmt::Kind::Do: {
        int top = new_label(), test = new_label(), end = new_label();
        place(top);
        // The condition stands after the body here, so CONTINUE goes forward to `test` and not to
        // `top`.
        loops_.push_back(Loop{test, end});
        emit_block(s.branches[0].body);
        loops_.pop_back();
        place(test);
        size_t test_from = at_;
        // The branch is taken on false, so the body repeats until the condition becomes true.
        if (s.branches[0].condition) condition(*s.branches[0].condition, top);
        span(s.branches[0].at, s.branches[0].end, test_from);
        place(end);
        whole = false;
        break;
      }
      case Stmt::Kind::Break:
        // Outside a loop there is no target and no code is written.
        if (!loops_.empty()) jump(goto_row(), loops_.back().exit);
        break;
      case Stmt::Kind::Continue:
        if (!loops_.empty()) jump(goto_row(), loops_.back().next);
        break;
      case Stmt::Kind::Goto: jump(goto_row(), source_label(s.label->name)); break;
      case Stmt::Kind::Label: place(source_label(s.label->name)); break;
      case Stmt::Kind::Vector: {
        // Must come before the table entries are recorded: code_.size() and at_ then describe the
        // jump instruction itself and not the code of its selector.
        value(*s.value);
        for (size_t i = 0; i < s.labels.size(); ++i)
          jumps_.push_back(Jump{code_.size(), static_cast<int64_t>(i), at_, source_label(s.labels[i].name)});
        // The table gets its full length now, with zeros, because the instruction's size is taken
        // here and resolve_jumps later writes into existing entries.
        op_with(ops_.typed(Form::Vector, "", ValueType::None),
                [&](Operand& o) { o.targets.assign(s.labels.size(), 0); });
        break;
      }
      case Stmt::Kind::OnErr:
        if (s.label) {
          jump(ops_.typed(Form::OnErr, "", ValueType::None), source_label(s.label->name));
        } else {
          // ONERR OFF: a displacement of 0, the instruction itself.
          op(ops_.typed(Form::OnErr, "", ValueType::None), static_cast<int64_t>(at_ & 0xFFFF));
        }
        break;
      case Stmt::Kind::Trap:
        // BC goes right before the statement's own opcode, after
        // everything the statement pushes (trap_here).
        trap_ = true;
        // The inner call either writes the byte or drops the flag when it ends. It also records
        // its own span before the TRAP statement records one from the same starting offset.
        statement(s.body[0]);
        break;
      case Stmt::Kind::Return:
        if (s.value) {
          value(*s.value);
          op(ops_.typed(Form::Return, "", ValueType::None));
        } else {
          // A RETURN without a value uses the row for the procedure's type, the same one run()
          // writes at ENDP.
          op(ops_.typed(Form::ZeroReturn, "", info_.type));
        }
        break;
      case Stmt::Kind::OpenFile: {
        value(*s.value);
        trap_here();
        // The fields go into the operand in source order, each with the type its name's suffix
        // gives.
        op_with(ops_.typed(Form::Statement, s.name, ValueType::None), [&](Operand& o) {
          o.letter = s.letter;
          for (const FileField& f : s.fields)
            o.fields.push_back(NameListField{static_cast<uint8_t>(type_of_name(f.name)), f.name});
        });
        break;
      }
      case Stmt::Kind::Use:
        trap_here();
        op(ops_.typed(Form::Statement, "USE", ValueType::None), s.letter);
        break;
    }
    // A structure's lines have their own spans.
    if (whole) span(s.at, s.end, from);
    // Cleared even if the statement had no trap_here, so that a TRAP cannot reach a later
    // statement.
    trap_ = false;
  }

  // The TRAP byte of a trapped statement, written just before its opcode.
  void trap_here() {
    if (!trap_) return;
    op(ops_.typed(Form::Trap, "", ValueType::None));
    trap_ = false;
  }

  const OpSource* find_row(Form form, std::string_view keyword) {
    return ops_.find(form, keyword, ValueType::None);
  }

  const OpSource& goto_row() { return ops_.typed(Form::Goto, "", ValueType::None); }

  // A branch has one such record. A jump table has one for each label, all with the same
  // instruction and base but different entries.
  struct Jump {
    size_t instruction;  // the record of the jump
    int64_t entry;       // its jump table's entry, or -1 for a branch
    size_t base;         // the code offset it is counted from
    int label;
  };
  struct Loop {
    int next;  // CONTINUE
    int exit;  // BREAK
  };

  const ProcedureSyntax& syntax_;
  ProcedureInfo& info_;
  const OpSourceTable& table_;
  const OpcodeRows& ops_;
  Diagnostics& diagnostics_;
  kestren::Procedure& out_;
  uint32_t index_;
  std::vector<StatementSpan>& spans_;
  std::vector<Instruction> code_;
  // Wider than the 16-bit offsets in the records, so that run() can still tell when the code has
  // grown too long.
  size_t at_ = 0;  // the code offset of the next instruction
  std::vector<uint16_t> call_offsets_;
  std::map<std::pair<uint8_t, uint16_t>, OpxSignature> opx_signatures_;  // (OPX, ordinal) -> its call
  bool trap_ = false;                   // a TRAP waits for its statement's opcode
  // Initialized from syntax_, which therefore has to stay declared above it.
  Position statement_at_ = syntax_.at;  // the statement being written (for warnings)
  std::vector<int64_t> label_positions_;
  std::map<std::string, int> source_labels_;
  std::vector<Jump> jumps_;
  std::vector<Loop> loops_;
};

}  // namespace

// Indexes the table once so that most lookups need no search. The entries point into the table's
// rows, so the table has to outlive this object and its rows must not move.
OpcodeRows::OpcodeRows(const OpSourceTable& table) : table_(table) {
  for (const OpSource& row : table.rows()) {
    size_t form = static_cast<size_t>(row.form);
    size_t type = static_cast<uint8_t>(row.type) < 4 ? static_cast<uint8_t>(row.type) : 4;
    if (form < kForms) {
      // The first row in table order wins, both for the form as a whole and for each type, so the
      // order of the table's rows matters.
      if (!first_of_form_[form][kAnyType]) first_of_form_[form][kAnyType] = &row;
      if (type < 4 && !first_of_form_[form][type]) first_of_form_[form][type] = &row;
    }
    if (row.form == Form::Variable && type < 4)
      variables_[row.access.left][row.access.array][row.access.indirect][row.access.field][type] = &row;
    // The guard on the kind keeps the index inside the array; for equal type and kind the first
    // row stays.
    if (row.form == Form::Constant && type < 4 && row.kind <= OPK_LAST && !constants_[type][row.kind])
      constants_[type][row.kind] = &row;
    if (row.form == Form::Function)
      for (size_t i = 0; i < std::size(kMnemonics); ++i)
        if (!mnemonics_[i] && row.mnemonic == kMnemonics[i]) mnemonics_[i] = &row;
  }
  // The conversions as the table gives them to both directions.
  for (size_t from = 0; from < 4; ++from)
    for (size_t to = 0; to < 4; ++to)
      for (size_t u = 0; u < 2; ++u)
        conversions_[from][to][u] =
            table.conversion(static_cast<ValueType>(from), static_cast<ValueType>(to), u != 0);
}

// A null result means that there is no such row. Type None matches rows of any type and gives the
// first; a keyword is looked up in the table, an empty one in the index built by the constructor.
const OpSource* OpcodeRows::find(Form form, std::string_view keyword, ValueType type) const {
  if (keyword.empty()) {
    size_t f = static_cast<size_t>(form);
    // A type out of range maps to an index beyond the last column, which the next test turns into
    // null instead of reading outside the array.
    size_t t = type == ValueType::None          ? kAnyType
               : static_cast<uint8_t>(type) < 4 ? static_cast<uint8_t>(type)
                                                : kAnyType + 1;
    return f < kForms && t <= kAnyType ? first_of_form_[f][t] : nullptr;
  }
  for (const OpSource* row : table_.keyword_rows(keyword))
    if (row->form == form && (type == ValueType::None || row->type == type)) return row;
  return nullptr;
}

const OpSource& OpcodeRows::typed(Form form, std::string_view keyword, ValueType type) const {
  return must(find(form, keyword, type), keyword);
}

// The range tests come before the indexing, so an unsuitable type or kind ends in must()'s
// exception.
const OpSource& OpcodeRows::constant(ValueType type, uint8_t kind) const {
  size_t t = static_cast<uint8_t>(type);
  return must(t < 4 && kind <= OPK_LAST ? constants_[t][kind] : nullptr, "a constant");
}

// Knows just the names in kMnemonics; another name throws even if the table has a row for it.
const OpSource& OpcodeRows::mnemonic(std::string_view name) const {
  for (size_t i = 0; i < std::size(kMnemonics); ++i)
    if (kMnemonics[i] == name) return must(mnemonics_[i], name);
  return must(nullptr, name);
}

const OpSource& OpcodeRows::variable(bool left, bool array, bool indirect, bool field, ValueType type) const {
  size_t t = static_cast<uint8_t>(type);
  return must(t < 4 ? variables_[left][array][indirect][field][t] : nullptr, "a variable");
}

const OpSource& OpcodeRows::conversion(ValueType from, ValueType to, bool to_unsigned) const {
  size_t f = static_cast<uint8_t>(from), t = static_cast<uint8_t>(to);
  return must(f < 4 && t < 4 ? conversions_[f][t][to_unsigned] : nullptr, "a conversion");
}

// Turns a possibly null row into a reference, so the callers need no test of their own. `what`
// serves the message alone.
const OpSource& OpcodeRows::must(const OpSource* row, std::string_view what) {
  // Every row the generator writes is in the built-in table (the tests
  // translate every form); a table without one is the program's fault.
  if (!row) throw std::logic_error("opcode table has no row for " + std::string(what));
  return *row;
}

// Adds to the lists in `out` and `spans` without clearing them: `out` should come in empty, while
// `spans` can gather several procedures, told apart by `index`. The offsets are also written into
// the symbols of `info`.
void generate_procedure(const ProcedureSyntax& syntax, ProcedureInfo& info, const OpcodeRows& rows,
                        Diagnostics& diagnostics, kestren::Procedure& out, uint32_t index,
                        std::vector<StatementSpan>& spans) {
  Generator generator(syntax, info, rows, diagnostics, out, index, spans);
  generator.run();
}

}  // namespace kestren::tran
