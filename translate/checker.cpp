// The checker. Procedures are checked in module order, each statement in
// source order: what a call knows of its callee, and the order in which
// externals and calls are first met, depend on what came before.
#include "translate/checker.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "optable/vocabulary.h"

namespace kestren::tran {
namespace {

bool numeric(ValueType t) { return t == ValueType::Int || t == ValueType::Long || t == ValueType::Float; }

std::string type_name(ValueType t) { return words_of(t).noun; }

// Goes by the numeric value of the enumerators, so it relies on ValueType listing its numeric
// types from narrow to wide. With equal types the result is that type.
ValueType wider(ValueType a, ValueType b) {
  return static_cast<uint8_t>(a) > static_cast<uint8_t>(b) ? a : b;
}

// The value type an argument template asks for, None for any.
ValueType wanted(ArgType t) {
  // Any and AnyNumeric fall to None, which check_argument() takes to mean that the value stays in
  // the type it has.
  switch (t) {
    case ArgType::Int: return ValueType::Int;
    case ArgType::Long: return ValueType::Long;
    case ArgType::Float: return ValueType::Float;
    case ArgType::String: return ValueType::String;
    default: return ValueType::None;
  }
}

// Indexes count from 0 and messages from 1: index 0 gives "argument 1".
std::string ordinal_text(size_t i) { return "argument " + std::to_string(i + 1); }

// Of two declarations of one name (in one file), the later, where the error
// is said.
Position later_of(Position a, Position b) {
  // The line decides first, the column only within one line: of 3:9 and 4:2 the later is 4:2.
  // Equal positions give a.
  return a.line < b.line || (a.line == b.line && a.column < b.column) ? b : a;
}

// Appends the labels of nested blocks to the same list, because a label's scope is the whole
// procedure. The pointers point into the tree itself, so they hold only while its blocks are not
// resized.
void collect_labels(const Block& block, std::vector<const Stmt*>& out) {
  for (const Stmt& s : block) {
    if (s.kind == Stmt::Kind::Label) out.push_back(&s);
    for (const Branch& b : s.branches) collect_labels(b.body, out);
    collect_labels(s.else_body, out);
    collect_labels(s.body, out);
  }
}

}  // namespace

// What a call of an OPX procedure needs: opx is the index of its declaration in ModuleSyntax::opx,
// which check_call() copies into the call expression along with the signature's ordinal.
struct OpxProcedure {
  int opx = 0;
  Signature signature;
};

// Annotates the syntax tree in place with types, symbols, conversions and table rows, and fills
// one ProcedureInfo for each procedure. declaration() and procedure() have to be called in module
// order, then finish() once. Some members last for the whole module (known_, opx_, defined_,
// first_calls_, procedure_names_); others are cleared by check_procedure() at the start of each
// procedure.
class Checker {
 public:
  Checker(const OpSourceTable& table, Diagnostics& diagnostics, const Target& target)
      : table_(table), diagnostics_(diagnostics), target_(target) {
    // Each operator's result type, by its operands' type, as its rows in
    // opsource.tab give it (a comparison and AND, OR or NOT of floats give
    // an integer); None where no row takes that type.
    for (size_t op = 0; op < kOperators; ++op) {
      // The loop index is the Op value itself, so operator_keywords and Op have to keep the same
      // order and start at 0. The test for Form::Compare also needs the comparison operators to
      // stand together, from Less to NotEqual.
      Op o = static_cast<Op>(op);
      Form form = Form::Binary;
      if (o == Op::Negate || o == Op::Not) form = Form::Unary;
      if (o >= Op::Less && o <= Op::NotEqual) form = Form::Compare;
      // None marks an entry that no row has filled yet. The arrays have no initialisers, so each
      // entry has to be set here before it is tested below.
      for (ValueType& result : results_[op]) result = ValueType::None;
      percent_results_[op] = ValueType::None;
      for (const OpSource* row : table_.keyword_rows(operator_keyword(o))) {
        size_t type = static_cast<uint8_t>(row->type);
        // The first row of the right form for an operand type wins. The bound of 4 keeps the index
        // inside the four columns of results_, so a row with any other type is passed over.
        if (row->form == form && type < 4 && results_[op][type] == ValueType::None)
          results_[op][type] = pushed_type(row->stack.push);
        // A percent operator has one result whatever its row's operand type is, since check()
        // converts both of its operands to Float.
        if (row->form == Form::Percent && percent_results_[op] == ValueType::None)
          percent_results_[op] = pushed_type(row->stack.push);
      }
    }
  }

  void declaration(const ModuleSyntax& module, const ModuleItem& item) {
    switch (item.kind) {
      case ModuleItem::Kind::External: {
        // known_ also holds the signatures of the PROCs checked so far, so an EXTERNAL that
        // follows its PROC is compared with the PROC as well. When the two differ, the signature
        // known first stays in force.
        auto it = known_.find(item.external.name);
        if (it == known_.end())
          known_[item.external.name] = item.external;
        else if (it->second.parameters != item.external.parameters)
          error(item.external.at,
                "procedure " + item.external.name + " declared again with other parameters");
        break;
      }
      // Holds from this item on: procedures that were checked before it keep the laxer rule.
      case ModuleItem::Kind::DeclareExternal: declare_external_ = true; break;
      case ModuleItem::Kind::Opx: {
        const OpxSyntax& opx = module.opx[item.index];
        for (const Signature& s : opx.procedures) {
          // The first declaration is kept, so calls go to it and a third declaration is reported
          // against it too.
          if (auto first = opx_.find(s.name); first != opx_.end())
            error(s.at, "OPX procedure " + s.name + " declared twice",
                  {Note{first->second.signature.at, "first declared here"}});
          else
            opx_[s.name] = OpxProcedure{static_cast<int>(item.index), s};
        }
        break;
      }
      case ModuleItem::Kind::Procedure: break;
    }
  }

  // A call of a procedure the module does not define, where it defines one
  // of that name with another type suffix (sq: for sq%:), is most likely
  // that one misspelt: at run time it is looked for in the other modules
  // loaded, and not found.
  void finish() {
    // Runs here because it needs the globals and calls of all the module's procedures, including
    // those defined after a use.
    check_externals();
    std::map<std::string, std::string> by_base;  // name without suffix -> defined name
    // emplace() keeps the first name for each stem, so if a module defines several names that
    // differ only in suffix, the message cites the first of them in map order.
    for (const auto& [name, at] : defined_) by_base.emplace(base_name(name), name);
    for (const auto& [name, at] : first_calls_) {
      // Tested at the end of the module, so a procedure defined or declared after its first call
      // draws no warning.
      if (defined_.count(name) || known_.count(name) || opx_.count(name)) continue;
      auto it = by_base.find(base_name(name));
      if (it != by_base.end())
        diagnostics_.warning(at, "suffix",
                             name + ": is not a procedure of this module, " + it->second +
                                 ": is (the type suffix is part of the name; an EXTERNAL " + name +
                                 " says it is in another module)");
    }
  }

  // Stays set for the rest of the module. It silences the errors for undeclared variables and
  // procedures and stops names being recorded for the extern check.
  void include_missing() { include_missing_ = true; }

  // Registers the procedure before its body is checked, so that calls inside it, recursive ones
  // included, already convert their arguments to its parameter types. A second definition is
  // reported, but its body is checked all the same.
  void procedure(ProcedureSyntax& p, ProcedureInfo& info) {
    auto [first, first_definition] = defined_.emplace(p.name, p.at);
    if (!first_definition)
      error(p.at, "procedure " + p.name + " defined twice", {Note{first->second, "first defined here"}});
    // The procedure's own signature is known from its PROC line on.
    Signature s;
    s.name = p.name;
    s.at = p.at;
    // A parameter's type comes from its name alone, the same rule that variables and procedure
    // results follow.
    for (const Declaration& d : p.parameters) s.parameters.push_back(type_of_name(d.name));
    // A second definition is not compared with known_, which by then holds the first definition's
    // signature; one error for the duplicate is enough.
    if (auto it = known_.find(p.name);
        first_definition && it != known_.end() && it->second.parameters != s.parameters)
      error(p.at, "the parameters of " + p.name + " differ from its EXTERNAL declaration");
    if (first_definition) warn_about_earlier_calls(s);
    // Replaces an earlier EXTERNAL, so from here on calls are converted to what the PROC really
    // takes.
    known_[p.name] = s;
    check_procedure(p, info);
  }

 private:
  void error(Position at, const std::string& message, std::vector<Note> notes = {}) {
    diagnostics_.error(at, message, std::move(notes));
  }

  // A variable declared twice: said at the later declaration.
  void twice(const std::string& key, Position a, Position b) {
    // later_of() returns a copy, so the position it chose is told apart by line and column, and
    // the other one goes into the note.
    Position later = later_of(a, b), earlier = later.line == a.line && later.column == a.column ? b : a;
    error(later, "variable " + key + " declared twice", {Note{earlier, "first declared here"}});
  }

  static std::string base_name(const std::string& name) { return std::string(name_stem(name)); }

  // Calls made before the procedure was defined or declared pass each
  // argument with its own type and count; the runtime does not convert, so
  // one that differs from the PROC fails when it runs.
  void warn_about_earlier_calls(const Signature& proc) {
    // unconverted_calls_ is filled by check_call() when a procedure calls a name it knows no
    // signature for. No entry means there were no such calls.
    auto calls = unconverted_calls_.find(proc.name);
    if (calls == unconverted_calls_.end()) return;
    const std::string defined = "PROC " + proc.name + " (line " + std::to_string(proc.at.line) + ")";
    for (const Signature& call : calls->second) {
      size_t count = proc.parameters.size();
      // With different counts the types cannot be paired, so the call gets this one warning and
      // its arguments are not compared.
      if (call.parameters.size() != count) {
        diagnostics_.warning(call.at, "call-mismatch",
                             proc.name + ": is called with " + std::to_string(call.parameters.size()) +
                                 " argument" + (call.parameters.size() == 1 ? "" : "s") + ", but " + defined +
                                 " takes " + std::to_string(count) + ": the call fails when it runs");
        continue;
      }
      // Stops at the first argument that differs, so a call gives at most one warning however many
      // arguments are wrong.
      for (size_t i = 0; i < count; ++i)
        if (call.parameters[i] != proc.parameters[i]) {
          diagnostics_.warning(call.at, "call-mismatch",
                               ordinal_text(i) + " of " + proc.name + ": is " +
                                   type_name(call.parameters[i]) + ", but " + defined + " takes " +
                                   type_name(proc.parameters[i]) +
                                   ": the call fails when it runs (an EXTERNAL " + proc.name +
                                   ":(...) before the call converts it)");
          break;
        }
    }
    // These calls have been reported and the signature is known from now on, so the list has no
    // further use.
    unconverted_calls_.erase(calls);
  }

  // ---- Procedures --------------------------------------------------------

  void check_procedure(ProcedureSyntax& p, ProcedureInfo& info) {
    // Has to be set before the body is checked: resolve() and check_call() add externals and calls
    // through it, and RETURN takes its type from it.
    info_ = &info;
    info.type = type_of_name(p.name);
    // The symbols here belong to the previous procedure's info; left in place, they would let this
    // procedure see another's variables.
    for (auto& names : symbols_) names.clear();
    local_at_.clear();
    external_first_use_.clear();
    calls_by_name_ = false;
    allowed_.clear();
    undeclared_said_.clear();
    declared_here_.clear();
    labels_.clear();
    // Where a name was first declared, once it is declared again (rare, so
    // looked for only then).
    auto first_declared = [&](const Declaration& again) {
      // Searches in the order in which declare() runs below, so the first match is the declaration
      // that took the name.
      for (const auto* list : {&p.parameters, &p.globals, &p.locals})
        for (const Declaration& d : *list)
          if (d.array == again.array && d.name == again.name) return d.at;
      return again.at;
    };
    auto declare = [&](const Declaration& d, Symbol::Storage storage,
                       std::vector<std::unique_ptr<Symbol>>& list) {
      // The array flag picks the map, so a% and a%() are two separate variables and do not clash.
      if (symbols_[d.array].count(d.name)) {
        twice(d.name + (d.array ? "()" : ""), first_declared(d), d.at);
        // The repeated declaration adds no symbol; uses go on referring to the first one.
        return;
      }
      auto s = std::make_unique<Symbol>();
      s->name = d.name;
      s->type = type_of_name(d.name);
      s->array = d.array;
      s->count = d.count;
      s->length = d.length;
      s->storage = storage;
      // The map holds a plain pointer while the info's list owns the symbol. Moving the unique_ptr
      // into the list, or the list growing, does not move the symbol itself.
      symbols_[d.array][d.name] = s.get();
      // Only LOCALs are remembered, as the unused warning below is about them alone; a global may
      // be meant for the procedures called.
      if (storage == Symbol::Storage::Local) local_at_.emplace_back(s.get(), d.at);
      list.push_back(std::move(s));
    };
    for (const Declaration& d : p.parameters) declare(d, Symbol::Storage::Parameter, info.parameters);
    for (const Declaration& d : p.globals) declare(d, Symbol::Storage::Global, info.globals);
    for (const Declaration& d : p.locals) declare(d, Symbol::Storage::Local, info.locals);
    // EXTERNAL x only permits the name: beside a parameter, GLOBAL or LOCAL
    // of the same name and kind (in either order) the declaration wins and
    // the EXTERNAL leaves no trace, as the ER5 translator takes it. Named
    // twice as an EXTERNAL is an error.
    std::map<std::string, Position> external_at;
    for (const Declaration& d : p.externals) {
      // The same form of key as resolve() builds, with "()" for an array, since allowed_ is
      // searched with it there.
      std::string key = d.name + (d.array ? "()" : "");
      if (auto first = external_at.find(key); first != external_at.end()) {
        twice(key, first->second, d.at);
      } else {
        external_at[key] = d.at;
      }
      allowed_.insert(key);
    }

    std::vector<const Stmt*> labels;
    // Collects from nested blocks too, and before the body is checked, so a jump forward or out of
    // a block finds its label.
    if (p.labels != 0) collect_labels(p.body, labels);  // most procedures have none
    std::map<std::string, Position> label_at;
    for (const Stmt* s : labels) {
      // A repeated label is compared with the first one, and the note points there even for a
      // third.
      auto [first, fresh] = label_at.emplace(s->label->name, s->at);
      if (!fresh)
        error(s->at, "label " + s->label->name + ":: defined twice",
              {Note{first->second, "first defined here"}});
      labels_.insert(s->label->name);
    }

    check_block(p.body);

    // resolve() sets used for an assignment as well as a read, so a LOCAL that is written and not
    // read gets no warning.
    for (const auto& [symbol, at] : local_at_)
      if (!symbol->used) diagnostics_.warning(at, "unused-local", "LOCAL " + symbol->name + " is never used");
    // Has to follow check_block(), which fills the first uses, the calls and the by-name flag that
    // are recorded here.
    record_for_extern_check(p, info);
  }

  // ---- What will fail on the device --------------------------------------

  // Whether control can go on past the statement (a label after it is
  // reached by its jumps in any case).
  static bool falls_through(const Stmt& s) {
    // Errs towards true: a kind of statement not listed here counts as passing control on, so that
    // no reachable statement is called unreachable on its account.
    switch (s.kind) {
      case Stmt::Kind::Goto:
      case Stmt::Kind::Return:
      case Stmt::Kind::Break:
      case Stmt::Kind::Continue: return false;
      case Stmt::Kind::Keyword: return s.name != "STOP";
      case Stmt::Kind::If: {
        // Without an ELSE all the conditions may be false, and control then passes the IF whatever
        // its branches do.
        if (!s.has_else) return true;
        // One branch that reaches its end is enough. With IF a% : RETURN : ELSE : GOTO x:: : ENDIF
        // none does, so the next statement is unreachable unless it is a label.
        for (const Branch& b : s.branches)
          if (block_falls_through(b.body)) return true;
        return block_falls_through(s.else_body);
      }
      case Stmt::Kind::While:
        // A loop ends here only if its condition is a nonzero constant and nothing in its body can
        // leave it. A condition that could not be read is null and counts as one that may become
        // false.
        return !(constant_true(s.branches[0].condition.get()) && !breaks(s.branches[0].body));
      case Stmt::Kind::Do: {
        const Expr* until = s.branches[0].condition.get();
        // A literal keeps its value in integer or in number according to its type, so zero means
        // that both are zero. Without a condition the loop is not taken to be endless.
        bool never = until && until->kind == Expr::Kind::Literal && until->type != ValueType::String &&
                     until->integer == 0 && until->number == 0;
        return !(never && !breaks(s.branches[0].body));
      }
      default: return true;
    }
  }

  static bool block_falls_through(const Block& block) {
    // An empty block falls through, since control is at its end as soon as it enters.
    bool reached = true;
    for (const Stmt& s : block) {
      // A jump may arrive at the label, so whatever stopped control before it no longer matters.
      if (s.kind == Stmt::Kind::Label) reached = true;
      if (reached && !falls_through(s)) reached = false;
    }
    return reached;
  }

  static bool constant_true(const Expr* e) {
    return e && e->kind == Expr::Kind::Literal && e->type != ValueType::String &&
           (e->integer != 0 || e->number != 0);
  }

  // A BREAK of this loop (not of one inside it), or a GOTO, which may leave it.
  static bool breaks(const Block& block) {
    for (const Stmt& s : block) {
      if (s.kind == Stmt::Kind::Break || s.kind == Stmt::Kind::Goto || s.kind == Stmt::Kind::Return ||
          s.kind == Stmt::Kind::OnErr || s.kind == Stmt::Kind::Vector)
        return true;
      if (s.kind == Stmt::Kind::While || s.kind == Stmt::Kind::Do) {
        // A BREAK in the inner loop ends just that loop, so the inner body is searched by
        // loop_leaves(), which does not count BREAK.
        if (loop_leaves(s.branches[0].body)) return true;
        continue;
      }
      // A BREAK inside an IF belongs to the loop around the IF, so these blocks are searched by
      // the same rule.
      for (const Branch& b : s.branches)
        if (breaks(b.body)) return true;
      if (breaks(s.else_body) || breaks(s.body)) return true;
    }
    return false;
  }

  // A GOTO, RETURN or ONERR inside a nested loop can leave the outer one too.
  static bool loop_leaves(const Block& block) {
    // Goes down through all nested blocks, loops included, since these jumps are not bound to the
    // loop they stand in.
    for (const Stmt& s : block) {
      if (s.kind == Stmt::Kind::Goto || s.kind == Stmt::Kind::Return || s.kind == Stmt::Kind::OnErr ||
          s.kind == Stmt::Kind::Vector)
        return true;
      for (const Branch& b : s.branches)
        if (loop_leaves(b.body)) return true;
      if (loop_leaves(s.else_body) || loop_leaves(s.body)) return true;
    }
    return false;
  }

  // An unreachable stretch is said once, at its first statement; a label
  // ends it.
  void check_block(Block& block) {
    // said limits the warning to one for each stretch; a label resets both flags, so a second
    // stretch after it is reported again.
    bool reached = true, said = false;
    for (Stmt& s : block) {
      if (s.kind == Stmt::Kind::Label) reached = true, said = false;
      if (!reached && !said) {
        diagnostics_.warning(s.at, "unreachable", "this statement can never run");
        said = true;
      }
      // An unreachable statement is checked like any other: its errors are reported and its
      // variables count as used.
      check_statement(s);
      if (reached && !falls_through(s)) reached = false;
    }
  }

  // The value of a numeric constant as written (a negated literal too).
  static bool constant_number(const Expr& e, double& value) {
    // value is set only when the result is true. An integer literal is widened to double, which
    // holds a 16-bit or 32-bit value exactly.
    if (e.kind == Expr::Kind::Literal && e.type != ValueType::String) {
      value = e.type == ValueType::Float ? e.number : static_cast<double>(e.integer);
      return true;
    }
    // Recursive, so repeated signs work: two minus signs before 5 give 5 again.
    if (e.kind == Expr::Kind::Unary && e.op == Op::Negate && constant_number(*e.operands[0], value)) {
      value = -value;
      return true;
    }
    return false;
  }

  // A constant converted to a type that cannot hold it: the conversion fails
  // when it runs.
  void warn_of_overflow(const Expr& e, ValueType to) {
    double value;
    if (!constant_number(e, value)) return;
    // The sign is applied before the range is tested, so -32768 fits Int while 32768 does not.
    // Nothing is tested for Float.
    bool fits = to == ValueType::Int    ? value >= -32768 && value <= 32767
                : to == ValueType::Long ? value >= -2147483648.0 && value <= 2147483647.0
                                        : true;
    if (fits) return;
    std::string written =
        e.type == ValueType::Float ? "the constant" : std::to_string(static_cast<long long>(value));
    diagnostics_.warning(e.at, "overflow",
                         "overflow at run time: " + written + " does not fit " + type_name(to) +
                             (to == ValueType::Int ? " (-32768 to 32767)" : " (-2147483648 to 2147483647)"));
  }

  // The procedures, the globals they declare, the names they take from
  // their callers and whom they call: for -Wextern, once the module is read.
  struct ExternUse {
    std::string key;
    Position at;
  };
  // What check_externals() needs from one procedure after check_procedure() has moved on to the
  // next and cleared its own state.
  struct ProcedureNames {
    std::set<std::string> globals;
    std::vector<ExternUse> externals;
    std::set<std::string> callees;
    bool calls_by_name = false;
  };

  void record_for_extern_check(const ProcedureSyntax& p, const ProcedureInfo& info) {
    // Nothing is recorded when the warning is off; check_externals() makes the same test, so the
    // two agree.
    if (!diagnostics_.warning_on("extern")) return;
    ProcedureNames& names = procedure_names_[p.name];
    for (const Declaration& d : p.globals) names.globals.insert(d.name + (d.array ? "()" : ""));
    // After an INCLUDE that could not be read, any name may be one of its
    // constants: the missing file is the one fault.
    for (const auto& [key, at] : external_first_use_)
      if (!allowed_.count(key) && !include_missing_) names.externals.push_back({key, at});
    for (const CallTarget& c : info.calls) names.callees.insert(c.name);
    names.calls_by_name = calls_by_name_;
  }

  // For each procedure that uses undeclared names, finds the procedures that may be active above
  // it and looks for a matching GLOBAL among them. If A declares GLOBAL x% and calls B, and B
  // calls C, then x% in C draws no warning, as the search from C reaches B and then A.
  void check_externals() {
    if (!diagnostics_.warning_on("extern")) return;
    // The call graph turned round: from a callee to the procedures that call it.
    std::map<std::string, std::vector<std::string>> callers;
    std::vector<std::string> by_name;
    for (const auto& [name, names] : procedure_names_) {
      for (const std::string& callee : names.callees) callers[callee].push_back(name);
      if (names.calls_by_name) by_name.push_back(name);
    }
    for (const auto& [name, names] : procedure_names_) {
      if (names.externals.empty()) continue;
      // Every procedure that can call this one, directly or not; one that
      // calls by name (@) may call any.
      std::set<std::string> reach;
      // A copy, since the search consumes it. For a procedure that nobody calls, the lookup makes
      // an empty list.
      std::vector<std::string> work = callers[name];
      work.insert(work.end(), by_name.begin(), by_name.end());
      while (!work.empty()) {
        std::string next = work.back();
        work.pop_back();
        // Each procedure is expanded once, which ends the search when procedures call each other
        // in a circle.
        if (!reach.insert(next).second) continue;
        for (const std::string& c : callers[next]) work.push_back(c);
        for (const std::string& c : by_name) work.push_back(c);
      }
      for (const ExternUse& use : names.externals) {
        bool global = false;
        for (const std::string& caller : reach)
          if (auto it = procedure_names_.find(caller);
              it != procedure_names_.end() && it->second.globals.count(use.key))
            global = true;
        if (!global)
          diagnostics_.warning(
              use.at, "extern",
              use.key + " is neither declared in " + name +
                  " nor a GLOBAL of a procedure of this module that can call it: it must be a "
                  "global of a module that calls this one, or a misspelling");
      }
    }
  }

  // labels_ holds the labels of the whole procedure, so neither the nesting nor the direction of
  // the jump matters.
  void check_label(const LabelUse& use) {
    if (!labels_.count(use.name)) error(use.at, "undefined label " + use.name);
  }

  // A condition the parser could not read is null.
  void check_condition(ExprPtr& condition) {
    if (!condition) return;
    Expr& e = *condition;
    ValueType t = check(e);
    if (t == ValueType::String) error(e.at, "a condition must be a number, not a string");
  }

  // Null when no row of the keyword takes this type; trappable() then answers false for the
  // statement.
  const OpSource* row_of_type(std::string_view keyword, ValueType type) {
    for (const OpSource* row : table_.keyword_rows(keyword))
      if (row->type == type) return row;
    return nullptr;
  }

  // For keyword and INPUT statements this reads the row that check_statement() chose, so that call
  // has to come first. OPEN and USE statements get no row there, so any trappable row of their
  // keyword will do.
  bool trappable(const Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::Keyword:
      case Stmt::Kind::Input: return s.row && s.row->trappable;
      case Stmt::Kind::OpenFile:
      case Stmt::Kind::Use:
        for (const OpSource* row : table_.keyword_rows(s.name))
          if (row->trappable) return true;
        return false;
      default: return false;
    }
  }

  void check_statement(Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::Assign: {
        // The target comes first because its type is what the value is converted to.
        check_target(*s.target, "assigned to");
        ValueType t = s.target->type;
        check(*s.value);
        convert(*s.value, t, [&] { return "the assignment to " + s.target->name; });
        // A field has no symbol, and a length of 0 means no declared limit is known, so neither is
        // tested. A literal of 12 characters for a string declared with 10 is warned about; one of
        // exactly 10 is not.
        if (const Symbol* v = s.target->symbol; v && v->length > 0 && s.value->kind == Expr::Kind::Literal &&
                                                s.value->type == ValueType::String &&
                                                s.value->text.size() > v->length)
          diagnostics_.warning(s.value->at, "string-length",
                               "a string of " + std::to_string(s.value->text.size()) +
                                   " characters assigned to " + v->name + ", which holds " +
                                   std::to_string(v->length) + ": an error at run time");
        break;
      }
      case Stmt::Kind::Keyword: check_keyword(s); break;
      case Stmt::Kind::Print:
        for (PrintItem& item : s.items) check(*item.value);
        break;
      case Stmt::Kind::Input:
        check_target(*s.target, s.name == "EDIT" ? "edited" : "input");
        if (s.name == "EDIT" && s.target->type != ValueType::String && s.target->type != ValueType::None)
          error(s.target->at, "EDIT needs a string variable");
        // EDIT has its string row whatever the target; for INPUT the target's type picks the row.
        // trappable() reads it later.
        s.row = row_of_type(s.name, s.name == "EDIT" ? ValueType::String : s.target->type);
        break;
      case Stmt::Kind::Evaluate: check(*s.value); break;
      case Stmt::Kind::If:
        for (Branch& b : s.branches) {
          check_condition(b.condition);
          check_block(b.body);
        }
        check_block(s.else_body);
        break;
      case Stmt::Kind::While:
        check_condition(s.branches[0].condition);
        check_block(s.branches[0].body);
        break;
      case Stmt::Kind::Do:
        // The condition of a DO loop stands after the body, so it is checked after it, keeping to
        // source order.
        check_block(s.branches[0].body);
        if (s.branches[0].condition) check_condition(s.branches[0].condition);
        break;
      case Stmt::Kind::Break:
      case Stmt::Kind::Continue:
      case Stmt::Kind::Label: break;
      case Stmt::Kind::Goto:
      case Stmt::Kind::OnErr:
        // An ONERR may come without a label; there is then nothing to look up.
        if (s.label) check_label(*s.label);
        break;
      case Stmt::Kind::Vector:
        check(*s.value);
        convert(*s.value, ValueType::Int, "VECTOR");
        for (const LabelUse& l : s.labels) check_label(l);
        if (s.labels.empty()) error(s.at, "VECTOR needs at least one label");
        break;
      case Stmt::Kind::Trap:
        // The trapped statement is the first element of body, which has to exist. Checking it sets
        // the row that trappable() looks at.
        check_statement(s.body[0]);
        if (!trappable(s.body[0])) error(s.body[0].at, "TRAP cannot be used with this statement");
        break;
      case Stmt::Kind::Return:
        if (s.value) {
          // The value is converted to the type that the procedure's name gives it. A RETURN
          // without a value needs no check.
          check(*s.value);
          convert(*s.value, info_->type, "RETURN");
        }
        break;
      case Stmt::Kind::OpenFile: {
        check(*s.value);
        convert(*s.value, ValueType::String, s.name);
        // The index kMaxFileFields is that of the first field beyond the limit, so the error
        // points at it.
        if (s.fields.size() > kMaxFileFields)
          error(s.fields[kMaxFileFields].at, "more than " + std::to_string(kMaxFileFields) + " fields");
        std::map<std::string, Position> names;
        for (const FileField& f : s.fields)
          if (auto [first, fresh] = names.emplace(f.name, f.at); !fresh)
            error(f.at, "field " + f.name + " named twice", {Note{first->second, "first named here"}});
        break;
      }
      case Stmt::Kind::Use: break;
    }
  }

  // ---- Keyword statements and functions ----------------------------------

  // The type an expression will have, worked out without resolving anything
  // (so without side effects): for choosing between the variants of a
  // keyword before the arguments are checked.
  ValueType infer(const Expr& e) const {
    switch (e.kind) {
      case Expr::Kind::Literal: return e.type;
      case Expr::Kind::Variable:
      case Expr::Kind::Field: return type_of_name(e.name);
      case Expr::Kind::Unary: {
        ValueType t = infer(*e.operands[0]);
        ValueType result = operator_result(e.op, t);
        // When no row takes the operand's type, the guess falls back to that type; check() reports
        // the real error later.
        return result != ValueType::None ? result : t;
      }
      case Expr::Kind::Binary: {
        ValueType a = infer(*e.operands[0]), b = infer(*e.operands[1]);
        // A string on either side makes it a string operation; a mix with a number is left for
        // check_binary() to report.
        bool string = a == ValueType::String || b == ValueType::String;
        ValueType result = operator_result(e.op, string ? ValueType::String : wider(a, b));
        return result != ValueType::None ? result : ValueType::Int;
      }
      case Expr::Kind::Percent: return percent_result(e.op);
      case Expr::Kind::Function: {
        // Takes the first function row, as check_function() does when no form fits, and Float when
        // there is none.
        auto rows = table_.keyword_rows(e.name);
        for (const OpSource* row : rows)
          if (row->form == Form::Function) return row->type;
        return ValueType::Float;
      }
      case Expr::Kind::Call: return type_of_name(e.name);
      case Expr::Kind::CallByName: return e.text.empty() ? ValueType::Float : type_of_name(e.text);
      case Expr::Kind::Hash: return table_.word_type();
    }
    return ValueType::None;
  }

  // A slot for Int, Long or Float takes any numeric type, since check_argument() converts the
  // value afterwards.
  static bool type_fits(ArgType wanted_type, ValueType t) {
    switch (wanted_type) {
      case ArgType::Any: return true;
      case ArgType::AnyNumeric: return numeric(t);
      case ArgType::String: return t == ValueType::String;
      default: return numeric(t);
    }
  }

  // Whether `e` can be passed as `a`; with `report`, says why not.
  bool fits(const Expr& e, const Argument& a, const std::string& what, size_t index, bool report) {
    auto no = [&](const std::string& why) {
      if (report) error(e.at, why + " (" + ordinal_text(index) + " of " + what + ")");
      return false;
    };
    bool reference = a.mode == ArgMode::Var || a.mode == ArgMode::Ref;
    if (reference) {
      if (e.kind == Expr::Kind::Hash) {
        // A Ref slot takes '#' followed by an address, whatever type the slot names; a Var slot
        // has to have a real variable.
        if (a.mode == ArgMode::Var) return no("'#' cannot be used here: a variable is needed");
        return true;
      }
      if (e.kind != Expr::Kind::Variable && e.kind != Expr::Kind::Field) return no("a variable is needed");
      ValueType t = type_of_name(e.name);
      ValueType w = wanted(a.type);
      // Nothing converts a variable passed by reference, so its type has to match exactly: an Int
      // variable is refused for a Long slot, although an Int value would be taken for a Long
      // passed by value.
      if (w != ValueType::None && t != w) return no("the variable must be " + type_name(w));
      if (a.type == ArgType::AnyNumeric && t == ValueType::String) return no("the variable must be a number");
      // An array slot takes a%() or an element; a by-reference integer
      // array slot (KEYA's key%(), PARSE$'s offsets%()) a simple integer
      // variable too. Any other reference takes a variable or an element,
      // a%() being element 1.
      if (a.array && (e.kind != Expr::Kind::Variable || !e.subscript) &&
          !(a.mode == ArgMode::Ref && a.type == ArgType::Int && e.kind == Expr::Kind::Variable))
        return no("an array is needed: " + e.name + "()");
      return true;
    }
    if (e.kind == Expr::Kind::Hash) return no("'#' is only for arguments passed by reference");
    ValueType t = infer(e);
    if (a.mode == ArgMode::Unsigned) {
      if (!numeric(t)) return no("a number is needed");
      return true;
    }
    if (!type_fits(a.type, t)) {
      if (a.type == ArgType::String) return no("a string is needed");
      return no("a number is needed");
    }
    return true;
  }

  // The outcome of choose(). The shape stays empty for a keyword whose row has no alternatives,
  // which takes no arguments.
  struct Choice {
    const OpSource* row = nullptr;
    Shape shape;
  };

  // The first row and alternative of `keyword` that fits what was written.
  std::optional<Choice> choose(const std::string& keyword_upper, const std::vector<Form>& forms,
                               const std::string& word, Position word_at, ExprList& args, Position at) {
    std::vector<const OpSource*> rows;
    const OpSource* elsewhere = nullptr;  // a row only another target's modules have
    // Keeps the rows of the wanted forms that exist for the target, in table order, which is also
    // the order in which they are tried.
    for (const OpSource* row : table_.keyword_rows(keyword_upper)) {
      if (std::find(forms.begin(), forms.end(), row->form) == forms.end()) continue;
      if (row->in_layout(static_cast<unsigned>(target_.layout)))
        rows.push_back(row);
      else if (!elsewhere)
        elsewhere = row;
    }
    // Said only if no row at all is left for this target; a keyword that has some rows here goes
    // on and is judged by those.
    if (rows.empty() && elsewhere) {
      error(at,
            std::string(elsewhere->keyword) + " does not exist for the target " + std::string(target_.name));
      return std::nullopt;
    }
    // Messages spell the keyword as the manual does.
    const std::string keyword = rows.empty() ? keyword_upper : std::string(rows.front()->keyword);
    auto try_alternative = [&](const OpSource* row, const Alternative* alt,
                               bool report) -> std::optional<Choice> {
      // A row without alternatives matches a bare keyword, with no word after it and no arguments.
      if (alt == nullptr) {
        if (!word.empty() || !args.empty()) return std::nullopt;
        return Choice{row, Shape{}};
      }
      // Compared even when empty, so an alternative that has a word does not match a statement
      // written without it, nor the other way round.
      if (alt->word != word) return std::nullopt;
      std::optional<Shape> shape = shape_for_arguments(*alt, args.size());
      if (!shape) return std::nullopt;
      for (size_t i = 0; i < args.size(); ++i)
        if (!fits(*args[i], *shape->arguments[i], keyword, i, report)) return std::nullopt;
      return Choice{row, *shape};
    };
    // The first fit wins, so the table's order settles overlaps. All numeric types fit each
    // other's value slots, so an earlier row can take an argument that a later one would match
    // exactly.
    for (const OpSource* row : rows) {
      if (row->alternatives.empty()) {
        if (auto c = try_alternative(row, nullptr, false)) return c;
        continue;
      }
      for (const Alternative& alt : row->alternatives)
        if (auto c = try_alternative(row, &alt, false)) return c;
    }
    // Nothing fits: say why, from the first alternative with that many
    // arguments.
    for (const OpSource* row : rows)
      for (const Alternative& alt : row->alternatives)
        if (alt.word == word && shape_for_arguments(alt, args.size())) {
          // Tries the same form again with reporting on, so that fits() says which argument is
          // wrong. No error has been given before this point.
          try_alternative(row, &alt, true);
          return std::nullopt;
        }
    // A statement without a word has no unknown word, so its fault is reported as the number of
    // arguments.
    bool word_known = word.empty();
    for (const OpSource* row : rows)
      for (const Alternative& alt : row->alternatives)
        if (alt.word == word) word_known = true;
    // A Series 3 keyword has the forms its modules have shown, no more.
    bool series3_only = !rows.empty();
    // True only if each row lacks the ER5 layout; with no rows at all it starts out false.
    for (const OpSource* row : rows) series3_only = series3_only && !row->in_layout(OpSource::layout_er5);
    const std::string shown =
        series3_only ? " (no Series 3 module has shown another form of " + keyword + ")" : "";
    if (!word_known)
      error(word_at, keyword + " cannot be followed by " + word + shown);
    else
      error(at, "wrong number of arguments for " + keyword + " (" + std::to_string(args.size()) +
                    " written)" + shown);
    return std::nullopt;
  }

  // Expects an argument that fits() has accepted, and leaves in the expression how it is to be
  // passed: a conversion, an address or a variable reference.
  void check_argument(Expr& e, const Argument& a, const std::string& what) {
    switch (a.mode) {
      case ArgMode::Value: {
        check(e);
        ValueType w = wanted(a.type);
        if (w != ValueType::None) convert(e, w, what);
        break;
      }
      case ArgMode::Unsigned: {
        ValueType t = check(e);
        // An Int is passed as it is. Other numbers are marked directly rather than through
        // convert(), so a constant such as 40000 gets no warning that it exceeds 32767.
        if (t == ValueType::Long || t == ValueType::Float) {
          e.convert = ValueType::Int;
          e.unsigned_convert = true;
        }
        break;
      }
      case ArgMode::Var:
      case ArgMode::Ref:
        if (e.kind == Expr::Kind::Hash) {
          // The operand of '#' is the address itself, so it is a value converted to the target's
          // word type, and the expression takes that type.
          check(*e.operands[0]);
          convert(*e.operands[0], table_.word_type(), what);
          e.type = table_.word_type();
          break;
        }
        // The last argument permits a() without an index, which stands for a whole array here.
        check_target(e, a.mode == ArgMode::Var ? "passed as a variable" : "passed by reference", true);
        // Set for Ref and cleared for Var, which keeps the two ways of passing a variable apart in
        // the tree.
        e.address = a.mode == ArgMode::Ref;
        break;
    }
  }

  // An argument of a statement or function whose arguments fit none of its
  // forms (choose() has said why): its own errors, but not again that a()
  // lacks an index.
  void check_unmatched(Expr& e) {
    if (e.kind == Expr::Kind::Hash) return;
    if (e.kind == Expr::Kind::Variable && e.empty_subscript)
      check_variable(e, true);
    else
      check(e);
  }

  // Each argument has its slot at the same index, as choose() has already matched the number of
  // arguments to the shape.
  void apply(Choice& c, ExprList& args, const std::string& what) {
    for (size_t i = 0; i < args.size(); ++i) check_argument(*args[i], *c.shape.arguments[i], what);
  }

  void check_keyword(Stmt& s) {
    auto c = choose(s.name, {Form::Statement, Form::DialogItem}, s.word, s.word_at, s.args, s.at);
    if (!c) {
      // Even with no form found the arguments are checked, so their variables are resolved and a
      // LOCAL used here is not called unused.
      for (ExprPtr& e : s.args) check_unmatched(*e);
      return;
    }
    s.row = c->row;
    // Has to come before the move below, since it reads the slots from the choice's shape.
    apply(*c, s.args, s.name);
    s.shape = std::move(c->shape);
  }

  // ---- Variables ---------------------------------------------------------

  Symbol* resolve(Expr& e) {
    auto& names = symbols_[e.subscript];
    if (auto it = names.find(e.name); it != names.end()) {
      it->second->used = true;
      return it->second;
    }
    std::string key = e.name + (e.subscript ? "()" : "");
    // Reached once for each name and kind in a procedure, because the symbol added below is found
    // the next time. So the position recorded is that of the first use.
    external_first_use_.emplace_back(key, e.at);
    // Said once a name and procedure; not at all when an INCLUDE file that
    // may have declared it could not be read.
    if (declare_external_ && !allowed_.count(key) && !include_missing_ && undeclared_said_.insert(key).second)
      error(e.at, "variable " + key + " is not declared (DECLARE EXTERNAL is in force)");
    auto s = std::make_unique<Symbol>();
    s->name = e.name;
    s->type = type_of_name(e.name);
    s->array = e.subscript;
    s->storage = Symbol::Storage::External;
    Symbol* raw = s.get();
    // From here on the name behaves like a declared one; the symbol itself is owned by the info's
    // externals.
    names[e.name] = raw;
    info_->externals.push_back(std::move(s));
    return raw;
  }

  void check_variable(Expr& e, bool allow_empty) {
    e.type = type_of_name(e.name);
    e.symbol = resolve(e);
    if (e.subscript) {
      if (e.empty_subscript) {
        if (!allow_empty) error(e.at, "an index is needed in " + e.name + "()");
      } else {
        // The index is an expression of its own and is converted to Int, with the usual overflow
        // warning for a constant that does not fit.
        check(*e.operands[0]);
        convert(*e.operands[0], ValueType::Int, "an array index");
      }
    }
  }

  // A variable, element or field that is assigned, input or passed as a
  // reference.
  void check_target(Expr& e, std::string_view how, bool array_argument = false) {
    // A field gets its type from its name and has no symbol, so whoever reads symbol has to allow
    // for null.
    if (e.kind == Expr::Kind::Field) {
      e.type = type_of_name(e.name);
      e.reference = true;
      return;
    }
    if (e.kind != Expr::Kind::Variable) {
      error(e.at, "a variable is needed");
      // The expression is still checked, so that it has a type and its own errors are reported.
      check(e);
      return;
    }
    check_variable(e, array_argument);
    e.reference = true;
    // Tested after resolving, as the storage is known from the symbol. It applies to array
    // arguments and by-reference arguments as well.
    if (e.symbol && e.symbol->storage == Symbol::Storage::Parameter)
      error(e.at, "parameter " + e.name + " cannot be " + std::string(how));
  }

  // ---- Expressions -------------------------------------------------------

  // `what` names the value in the message: a text, or a function that makes
  // it, called only when there is a message (most values convert).
  void convert(Expr& e, ValueType to, std::string_view what) {
    convert(e, to, [what] { return std::string(what); });
  }
  // The condition keeps string literals out of this template. Without it a literal would match the
  // template better than the string_view overload, and calling it as a function would not compile.
  template <class Describe, class = std::enable_if_t<std::is_invocable_r_v<std::string, const Describe&>>>
  void convert(Expr& e, ValueType to, const Describe& what) {
    ValueType from = e.type;
    // None on either side means that the type is unknown or free, so there is nothing to convert
    // or to complain about.
    if (from == to || from == ValueType::None || to == ValueType::None) return;
    if (from == ValueType::String || to == ValueType::String) {
      error(e.at, "type mismatch: " + what() + " needs " + type_name(to) + ", not " + type_name(from));
      return;
    }
    // Only marks the conversion: type stays that of the expression itself, which
    // warn_of_overflow() needs in order to read the literal.
    e.convert = to;
    warn_of_overflow(e, to);
  }

  // An argument of a procedure or @ call: its own value; '#' is only for
  // arguments passed by reference, which these are not.
  void check_call_argument(Expr& a) {
    if (a.kind == Expr::Kind::Hash) {
      error(a.at, "'#' is only for arguments passed by reference");
      check(*a.operands[0]);
      a.type = ValueType::Long;
    } else {
      check(a);
    }
  }

  // Checks the operands first, then sets the expression's type from theirs and returns it. After
  // an error it still sets some type, so the expressions around it can be checked.
  ValueType check(Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: break;
      case Expr::Kind::Variable: check_variable(e, false); break;
      case Expr::Kind::Field: e.type = type_of_name(e.name); break;
      case Expr::Kind::Unary: {
        ValueType t = check(*e.operands[0]);
        if (t == ValueType::String) {
          error(e.at, e.op == Op::Not ? "NOT needs a number, not a string" : "a string cannot be negated");
          // Goes on as a number, so the surrounding expression does not report the same string
          // again.
          e.type = ValueType::Int;
        } else {
          e.type = operator_result(e.op, t);
        }
        break;
      }
      case Expr::Kind::Binary: check_binary(e); break;
      case Expr::Kind::Percent: {
        ValueType a = check(*e.operands[0]), b = check(*e.operands[1]);
        if (a == ValueType::String || b == ValueType::String) error(e.at, "a percent operator needs numbers");
        // Both operands go to Float whatever they are, so the type of the result depends on the
        // operator alone.
        convert(*e.operands[0], ValueType::Float, "a percent operator");
        convert(*e.operands[1], ValueType::Float, "a percent operator");
        e.type = percent_result(e.op);
        break;
      }
      case Expr::Kind::Function: check_function(e); break;
      case Expr::Kind::Call: check_call(e); break;
      case Expr::Kind::CallByName: check_call_by_name(e); break;
      case Expr::Kind::Hash:
        error(e.at, "'#' is only for arguments passed by reference");
        check(*e.operands[0]);
        e.type = ValueType::Long;
        break;
    }
    return e.type;
  }

  void check_binary(Expr& e) {
    ValueType a = check(*e.operands[0]), b = check(*e.operands[1]);
    bool compare = e.op == Op::Less || e.op == Op::LessEqual || e.op == Op::Greater ||
                   e.op == Op::GreaterEqual || e.op == Op::Equal || e.op == Op::NotEqual;
    if (a == ValueType::String || b == ValueType::String) {
      if (a != b) {
        error(e.at, "type mismatch: a string and a number");
        // Carries on with the type the operator most likely has: a number for a comparison, a
        // string otherwise.
        e.type = compare ? ValueType::Int : ValueType::String;
        return;
      }
      // A comparison, or +: the rows that take strings.
      e.type = operator_result(e.op, ValueType::String);
      if (e.type != ValueType::None) return;
      error(e.at, "this operator needs numbers, not strings");
      e.type = ValueType::String;
      return;
    }
    // Both sides are brought to the wider type: in Int + Long the left operand is marked for
    // conversion to Long and the right one stays as it is. The row for Long then gives the result
    // type.
    ValueType w = wider(a, b);
    convert(*e.operands[0], w, "an operator");
    convert(*e.operands[1], w, "an operator");
    e.type = operator_result(e.op, w);
  }

  void check_function(Expr& e) {
    auto c = choose(e.name, {Form::Function}, "", Position{}, e.operands, e.at);
    const OpSource* first = nullptr;
    for (const OpSource* row : table_.keyword_rows(e.name))
      if (row->form == Form::Function && !first) first = row;
    // A type for a call whose arguments fit no form, so the expression around it can still be
    // checked. If a form was found, its row's type replaces this one.
    e.type = first ? first->type : ValueType::Float;
    if (!c) {
      for (ExprPtr& a : e.operands) check_unmatched(*a);
      return;
    }
    e.row = c->row;
    e.type = c->row->type;
    apply(*c, e.operands, e.name);
    // Moved last, because apply() still needs the shape.
    e.shape = std::move(c->shape);
  }

  // Tries three sources in turn: an OPX procedure, a signature known in the module, and at last
  // the call itself, whose argument types then stand for the signature. All but the OPX case add
  // the callee to the procedure's call table.
  void check_call(Expr& e) {
    e.type = type_of_name(e.name);
    if (auto opx = opx_.find(e.name); opx != opx_.end()) {
      const Signature& s = opx->second.signature;
      e.opx = opx->second.opx;
      e.ordinal = s.ordinal;
      if (e.operands.size() != s.parameters.size()) {
        error(e.at, "wrong number of arguments for " + e.name + ": " + std::to_string(s.parameters.size()) +
                        " expected, " + std::to_string(e.operands.size()) + " written");
      }
      for (size_t i = 0; i < e.operands.size(); ++i) {
        Expr& a = *e.operands[i];
        if (i >= s.parameters.size()) {
          // An argument too many has no parameter to match, so it is checked just for its own
          // errors.
          if (a.kind != Expr::Kind::Hash) check(a);
          continue;
        }
        Argument arg;
        // The cast relies on ValueType and ArgType giving the same number to the same type. With
        // an Argument made up this way, OPX calls go through the same fits() and check_argument()
        // as keywords.
        arg.type = static_cast<ArgType>(s.parameters[i]);
        arg.mode = s.by_reference[i] ? ArgMode::Ref : ArgMode::Value;
        // fits() reports a bad argument, which is then not checked further.
        if (fits(a, arg, e.name, i, true)) check_argument(a, arg, e.name);
      }
      return;
    }
    if (e.operands.size() > 255) error(e.operands[255]->at, "more than 255 arguments");
    const Signature* known = nullptr;
    // The first call made in this procedure comes before the module's signatures. While nothing is
    // declared it sets the pattern: an Int argument there makes a Long in the same place of a
    // later call convert to Int.
    if (auto it = declared_here_.find(e.name); it != declared_here_.end())
      known = &it->second;
    else if (auto k = known_.find(e.name); k != known_.end())
      known = &k->second;
    std::vector<ValueType> types;
    if (known) {
      if (e.operands.size() != known->parameters.size())
        error(e.at, "wrong number of arguments for " + e.name + ": " +
                        std::to_string(known->parameters.size()) + " expected, " +
                        std::to_string(e.operands.size()) + " written");
      for (size_t i = 0; i < e.operands.size(); ++i) {
        Expr& a = *e.operands[i];
        check_call_argument(a);
        if (i < known->parameters.size()) {
          convert(a, known->parameters[i], [&] { return ordinal_text(i) + " of " + e.name; });
          // Records the type after conversion, as that is what is passed; an argument beyond the
          // parameters keeps its own.
          types.push_back(known->parameters[i]);
        } else {
          types.push_back(a.type);
        }
      }
    } else {
      // With DECLARE EXTERNAL in force this is an error, but the call is still recorded below, so
      // it is said once for each callee and procedure.
      if (declare_external_ && !include_missing_)
        error(e.at, "procedure " + e.name + " is not declared (DECLARE EXTERNAL is in force)");
      Signature s;
      s.name = e.name;
      s.at = e.at;
      for (ExprPtr& a : e.operands) {
        check_call_argument(*a);
        types.push_back(a->type);
        s.parameters.push_back(a->type);
      }
      // Later calls in this procedure now find a signature and skip this branch, so
      // unconverted_calls_ gets one entry for each callee and procedure. The list lasts across
      // procedures until the PROC is met.
      declared_here_[e.name] = s;
      unconverted_calls_[e.name].push_back(s);
    }
    e.call.types = std::move(types);
    // Keeps the first position, where finish() puts its suffix warning.
    first_calls_.try_emplace(e.name, e.at);
    uint8_t count = static_cast<uint8_t>(known ? known->parameters.size() : e.operands.size());
    // Each callee has one entry in the procedure's table, with the argument count of its first
    // call; later calls share it.
    auto entry = std::find_if(info_->calls.begin(), info_->calls.end(),
                              [&](const CallTarget& t) { return t.name == e.name; });
    if (entry == info_->calls.end()) {
      info_->calls.push_back(CallTarget{e.name, count});
      // push_back() may move the vector's storage, so the iterator has to be taken again.
      entry = info_->calls.end() - 1;
    }
    e.call.call_entry = static_cast<int>(entry - info_->calls.begin());
  }

  void check_call_by_name(Expr& e) {
    // The name is known only at run time, so check_externals() has to assume that this procedure
    // may call any other.
    calls_by_name_ = true;
    e.type = e.text.empty() ? ValueType::Float : type_of_name(e.text);
    ValueType t = check(*e.operands[0]);
    if (t != ValueType::String) error(e.operands[0]->at, "@ needs the procedure name as a string");
    // Operand 0 is the procedure name, so 255 arguments make 256 operands, and index 256 is the
    // first one too many.
    if (e.operands.size() > 256) error(e.operands[256]->at, "more than 255 arguments");
    for (size_t i = 1; i < e.operands.size(); ++i) {
      Expr& a = *e.operands[i];
      check_call_argument(a);
      // The name is left out of the list: entry 0 is the type of operand 1.
      e.call.types.push_back(a.type);
    }
  }

  ValueType operator_result(Op op, ValueType operands) const {
    // A type outside the four columns, and an operator without a row for the type, both give None;
    // callers have to deal with it.
    size_t type = static_cast<uint8_t>(operands);
    return type < 4 ? results_[static_cast<size_t>(op)][type] : ValueType::None;
  }
  ValueType percent_result(Op op) const {
    ValueType result = percent_results_[static_cast<size_t>(op)];
    return result != ValueType::None ? result : ValueType::Float;
  }

  const OpSourceTable& table_;
  static constexpr size_t kOperators = std::size(operator_keywords);
  ValueType results_[kOperators][4];
  ValueType percent_results_[kOperators];
  Diagnostics& diagnostics_;
  const Target& target_;
  // Signatures from EXTERNALs and PROCs met so far, so what a call finds here depends on its place
  // in the module.
  std::map<std::string, Signature> known_;
  std::map<std::string, OpxProcedure> opx_;
  bool declare_external_ = false;
  std::map<std::string, Position> defined_;
  // The LOCALs with their positions, in the order of declaration, which is also the order of the
  // unused warnings. The symbols belong to the current info.
  std::vector<std::pair<const Symbol*, Position>> local_at_;
  std::vector<std::pair<std::string, Position>> external_first_use_;
  bool calls_by_name_ = false;
  std::map<std::string, ProcedureNames> procedure_names_;
  bool include_missing_ = false;
  std::set<std::string> undeclared_said_;

  // Not owned. It points at the caller's ProcedureInfo, which has to live until procedure()
  // returns.
  ProcedureInfo* info_ = nullptr;
  // The procedure's variables by name: [0] simple, [1] arrays.
  std::unordered_map<std::string, Symbol*> symbols_[2];
  // The keys of the procedure's EXTERNAL variables, with "()" for arrays.
  std::set<std::string> allowed_;
  // Signatures taken from the first calls of undeclared procedures; cleared for each procedure, so
  // one procedure's guess does not bind another.
  std::map<std::string, Signature> declared_here_;
  // Calls of procedures not yet defined or declared, by callee.
  std::map<std::string, std::vector<Signature>> unconverted_calls_;
  // Where each procedure name is first called.
  std::map<std::string, Position> first_calls_;
  std::set<std::string> labels_;
};

ModuleChecker::ModuleChecker(const OpSourceTable& table, Diagnostics& diagnostics, const Target& target)
    : checker_(std::make_unique<Checker>(table, diagnostics, target)) {}
// Defined here, where Checker is a complete type, because the unique_ptr has to be able to delete
// it.
ModuleChecker::~ModuleChecker() = default;

void ModuleChecker::declaration(const ModuleSyntax& module, const ModuleItem& item) {
  checker_->declaration(module, item);
}

void ModuleChecker::procedure(ProcedureSyntax& procedure, ProcedureInfo& info) {
  checker_->procedure(procedure, info);
}

void ModuleChecker::finish() { checker_->finish(); }

void ModuleChecker::include_missing() { checker_->include_missing(); }

}  // namespace kestren::tran
