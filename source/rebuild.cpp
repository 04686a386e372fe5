// The source of a module: module-level declarations, then every procedure
// with its declarations and statements, laid out on the recorded lines.
#include "source/rebuild.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "objfile/codepage.h"
#include "objfile/uids.h"
#include "optable/opsource.h"
#include "optable/optable.h"
#include "output/escaped_name.h"
#include "reader/code_lines.h"
#include "reader/records.h"
#include "source/externals.h"
#include "source/frame.h"
#include "source/header_check.h"
#include "source/layout.h"
#include "source/literal.h"
#include "source/module_check.h"
#include "source/names.h"
#include "source/opx.h"
#include "source/printer.h"
#include "source/spelling.h"
#include "source/statement.h"
#include "source/structure.h"

namespace kestren {

namespace {

using namespace rebuild;

// The longest declaration line written where the lines leave room.
constexpr size_t kDeclarationLine = 100;

// The variable accesses of the code, for the frame map.
std::vector<rebuild::Access> accesses_of(const OpSourceTable& table, const std::vector<Instruction>& code) {
  std::vector<rebuild::Access> accesses;
  for (const Instruction& ins : code) {
    const OpSource* row = row_of(table, ins);
    // Instructions without a table row, those that are not variable accesses and field accesses
    // tell the frame map nothing and are passed over.
    if (row == nullptr || row->form != Form::Variable || row->access.field) continue;
    rebuild::Access a;
    a.offset = static_cast<uint16_t>(ins.operand.value);
    a.type = row->type;
    a.array = row->access.array;
    a.indirect = row->access.indirect;
    a.code_offset = ins.offset;
    accesses.push_back(a);
  }
  return accesses;
}

// The APP name written where the file's name cannot be one.
constexpr const char* kFixedAppName = "App";

// An identifier for APP from a file name.
std::string app_word(const std::string& name) {
  // Characters outside letters, digits and underscore are dropped, and a result that is empty or
  // begins with a digit gets a prefix: "my-app 2" gives "myapp2", "3d" gives "App3d" and "" gives
  // "App".
  std::string word;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') word += c;
  }
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) word = "App" + word;
  return word;
}

std::string upper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

// The code ranges the Bad nodes of a body cover (written as REM lines).
void collect_rem(const std::vector<Node>& body, std::vector<std::pair<uint16_t, uint16_t>>& rem) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Bad && n.item != nullptr) rem.emplace_back(n.item->start, n.item->end);
    collect_rem(n.body, rem);
    collect_rem(n.else_body, rem);
    for (const Node::Branch& b : n.branches) collect_rem(b.body, rem);
  }
}

SourceLine blank_line() {
  SourceLine l;
  l.blank = true;
  return l;
}

SourceLine statement_line(std::string text, int indent) {
  SourceLine l;
  l.text = std::move(text);
  l.indent = indent;
  return l;
}

// The source of a procedure-table entry that names the header of entry
// `first` again: its PROC line with the parameters that header gives, and a
// REM line that says whose header it is (written once, under that name).
Segment repeated_header(const Module& module, size_t entry, size_t first, bool free_layout) {
  const Procedure& p = module.procedures[entry];
  Segment seg;
  seg.line = free_layout ? -1 : p.line;
  std::string proc = "PROC " + p.name + ":";
  for (size_t k = 0; k < p.parameter_types.size(); ++k) {
    uint8_t code = p.parameter_types[p.parameter_types.size() - 1 - k];
    proc += (k == 0 ? "(p" : ",p") + std::to_string(k + 1) + type_suffix(static_cast<ValueType>(code));
  }
  if (!p.parameter_types.empty()) proc += ")";
  seg.lines.push_back(statement_line(proc, 0));
  seg.lines.push_back(statement_line("REM the header of " + escaped_name(module.procedures[first].name) +
                                         " at &" + hex_digits(p.header_position) + " again",
                                     1));
  seg.lines.push_back(statement_line("ENDP", 0));
  for (SourceLine& l : seg.lines) {
    for (StatementSpan& span : l.code) span.procedure = static_cast<uint32_t>(entry);
  }
  if (free_layout && entry + 1 < module.procedures.size()) seg.lines.push_back(blank_line());
  return seg;
}

// A procedure's problem: the first found, in the order of the stages (its
// name, its frame, its code read, its structure, its header, the EXTERNAL
// lines before it, its place in the layout). At most one each; an empty
// reason is none.
void keep_first(SourceProblem& slot, std::string reason, uint16_t offset, bool at_code) {
  if (slot.reason.empty() && !reason.empty()) slot = {std::string(), offset, std::move(reason), at_code};
}

// One rebuild of a module's source with a given set of OPX headers, in its
// stages: the names the module has (collect_names), each procedure rebuilt
// (rebuild_procedure), the made-up names settled (settle_names), the
// EXTERNAL lines (place_externals), the module's own statements
// (module_start), and the layout on the recorded lines (lay_out_text).
class ModuleRebuild {
 public:
  ModuleRebuild(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                const std::vector<MadeUpName>* previous, SourceReport& report)
      : module_(module),
        decoder_(decoder),
        options_(options),
        // Series 3 modules have rows of their own, and words (addresses)
        // that are integers.
        table_(OpSourceTable::builtin_for(static_cast<unsigned>(module.layout))),
        book_(options.renaming, previous, table_),
        names_(table_),
        report_(report),
        problems_(module.procedures.size()),
        segments_(1) {
    names_.keep_in(&book_, "");
  }

  std::string run(std::vector<OpxHeader> headers) {
    collect_names(headers);
    report_.module_problems = module_differences(module_, options_.file);
    context_.module = &module_;
    context_.table = &table_;
    context_.names = &names_;
    collect_opx_functions(context_, decoder_.decode, headers);
    // Every procedure read, structured and printed in turn: an OPX
    // procedure's result type is known from its first call.
    for (size_t i = 0; i < module_.procedures.size(); ++i) segments_.push_back(rebuild_procedure(i));
    settle_names();
    place_externals();
    module_start(headers);
    std::string text = lay_out_text();
    for (size_t i = 0; i < module_.procedures.size(); ++i) {
      SourceProblem& problem = problems_[i];
      report_.written[i].header_problem = !problem.reason.empty() && !problem.at_code;
      report_.written[i].has_problem = !problem.reason.empty();
      if (problem.reason.empty()) continue;
      problem.procedure = module_.procedures[i].name;
      report_.problems.push_back(std::move(problem));
    }
    return options_.crlf ? with_crlf(text) : text;
  }

 private:
  void collect_names(std::vector<OpxHeader>& headers);
  Segment rebuild_procedure(size_t i);
  Segment rebuild_repeated(size_t i, size_t first);
  Structured structure_code(size_t i, const ReadResult& read, NameSet& local,
                            std::map<uint16_t, std::string>& labels, Item& whole);
  bool note_problems(size_t i, const FrameProblem& frame_problem, const ReadResult& read,
                     const Structured& structured, const FrameMap& frame,
                     const std::vector<Instruction>& code);
  static WrittenProcedure written_for(CodeForm form, const Structured& structured, const ReadResult& read,
                                      bool foreign_depth);
  void print_procedure(size_t i, const FrameMap& frame, const Structured& structured, Segment& seg);
  void settle_names();
  void place_externals();
  void module_start(const std::vector<OpxHeader>& headers);
  std::string lay_out_text();
  static std::string with_crlf(const std::string& text);

  const Module& module_;
  const CodeDecoder& decoder_;
  const SourceOptions& options_;
  const OpSourceTable& table_;
  NameBook book_;
  NameSet names_;
  SourceReport& report_;
  std::vector<SourceProblem> problems_;    // by procedure
  std::vector<Segment> segments_;          // the module's start, then a procedure each
  std::vector<HeaderConstant> constants_;  // the -I headers' CONSTs the source may name
  std::set<std::string> included_;         // the headers whose CONSTs the source names
  ModuleContext context_;
  std::set<std::string> defined_;  // procedure names so far
  // The entry that first names each header: a procedure table may name one
  // header any number of times, and each header is rebuilt once.
  std::map<uint32_t, size_t> first_entry_;
  std::vector<std::string> external_start_;  // EXTERNAL lines for the module's start
};

// The names the module has (procedures, globals, externals, calls, OPX
// names) and those of the headers it can use: made-up names keep clear of
// them. A header that declares a name the module has cannot be included, nor
// its names used: a CONST named as a variable (the CONST would replace it),
// a procedure named as one of the module's procedures. Names are whole,
// suffix included: an OPX procedure IRFLASH: and a variable IRFLASH% are two
// names.
void ModuleRebuild::collect_names(std::vector<OpxHeader>& headers) {
  std::set<std::string> variables, procedures;
  for (const Procedure& p : module_.procedures) {
    names_.take(p.name);
    procedures.insert(p.name);
    for (const GlobalDeclaration& g : p.globals) {
      names_.take(g.name);
      variables.insert(g.name);
    }
    for (const ExternalReference& e : p.externals) {
      names_.take(e.name);
      variables.insert(e.name);
    }
    for (const CallEntry& c : p.calls) {
      names_.take(c.name);
      procedures.insert(c.name);
    }
  }
  for (const Opx& o : module_.opx) names_.take(o.name);
  auto clashes = [&](const OpxHeader& h) {
    std::set<std::string> functions;
    for (const OpxHeader::Function& f : h.functions) functions.insert(upper(f.name));
    return std::any_of(h.names.begin(), h.names.end(), [&](const std::string& n) {
      std::string name = upper(n);
      return functions.count(name) != 0 ? procedures.count(name) != 0 : variables.count(name) != 0;
    });
  };
  headers.erase(std::remove_if(headers.begin(), headers.end(), clashes), headers.end());
  for (const OpxHeader& h : headers) {
    for (const std::string& n : h.names) names_.take(n);
  }
  // The integer CONSTs of the other headers, for the values the source can
  // name: not those of a file that declares a name the module has, or one
  // an OPX header declares too.
  if (options_.include_dirs.empty()) return;
  std::vector<HeaderConstant> all = header_constants(options_.include_dirs);
  std::set<std::string> opx_files, unfit;
  for (const OpxHeader& h : headers) opx_files.insert(h.file);
  for (const HeaderConstant& c : all) {
    if (opx_files.count(c.file) == 0 && names_.taken(c.name)) unfit.insert(c.file);
  }
  for (HeaderConstant& c : all) {
    if (opx_files.count(c.file) == 0 && unfit.count(c.file) == 0) constants_.push_back(std::move(c));
  }
  for (const HeaderConstant& c : constants_) names_.take(c.name);
}

// Procedure i: its code decoded once, its frame mapped and named, its
// statements read, structured in the form asked for, its problem noted,
// and its lines printed.
Segment ModuleRebuild::rebuild_procedure(size_t i) {
  const Procedure& p = module_.procedures[i];
  if (auto [first, fresh] = first_entry_.emplace(p.header_position, i); !fresh)
    return rebuild_repeated(i, first->second);
  // The procedure's expressions, in one arena that outlives every local
  // below.
  ExprArena arena;
  ExprArena::Scope scope(arena);
  std::vector<Instruction> instructions = decoder_.decode(i);
  FrameProblem frame_problem;
  FrameMap frame(p, accesses_of(table_, instructions), frame_problem);
  // Made-up names: unique within the procedure, clear of the module's.
  NameSet local(&names_);
  local.keep_in(&book_, p.name);
  for (size_t k = 0; k < frame.mutable_parameters().size(); ++k) {
    Slot& s = frame.mutable_parameters()[k];
    s.name = local.fresh(std::string(1, 'p').append(std::to_string(k + 1)), type_suffix(s.type));
  }
  for (Variable& v : frame.mutable_locals())
    v.name = local.fresh(std::string(1, 'l').append(hex_digits(v.offset)), type_suffix(v.type));
  ReadResult read = read_statements(context_, i, p, instructions, frame);
  std::set<std::string> own;
  for (const Variable& v : frame.locals()) own.insert(v.name);
  respell_literals(read.items, constants_, own, included_);
  std::map<uint16_t, std::string> labels;
  Item whole;  // the whole code, for the listing form
  Structured structured = structure_code(i, read, local, labels, whole);
  CodeForm form = i < options_.forms.size() ? options_.forms[i] : CodeForm::Structured;
  bool foreign_depth = note_problems(i, frame_problem, read, structured, frame, instructions);
  report_.written.push_back(written_for(form, structured, read, foreign_depth));
  Segment seg;
  print_procedure(i, frame, structured, seg);
  return seg;
}

// Entry i, which names the header of entry `first` again.
Segment ModuleRebuild::rebuild_repeated(size_t i, size_t first) {
  const Procedure& p = module_.procedures[i];
  WrittenProcedure written;
  written.form = i < options_.forms.size() ? options_.forms[i] : CodeForm::Structured;
  written.rem.emplace_back(0, p.code_length);
  report_.written.push_back(std::move(written));
  keep_first(problems_[i],
             defined_.insert(p.name).second
                 ? "the procedure table names the header of " + module_.procedures[first].name +
                       " again: written once, under the first name"
                 : "a procedure of the same name comes before it",
             0, false);
  return repeated_header(module_, i, first, options_.free_layout);
}

// The statements of procedure i as structured code, plain code, or (the
// listing form) one Bad node for the whole code, `whole`.
Structured ModuleRebuild::structure_code(size_t i, const ReadResult& read, NameSet& local,
                                         std::map<uint16_t, std::string>& labels, Item& whole) {
  const Procedure& p = module_.procedures[i];
  auto label_name = [&](uint16_t offset) {
    auto it = labels.find(offset);
    if (it == labels.end())
      it = labels.emplace(offset, local.fresh("lbl" + std::to_string(offset), "")).first;
    return it->second;
  };
  uint16_t length = static_cast<uint16_t>(std::min<size_t>(p.code.size(), 0xFFFF));
  CodeForm form = i < options_.forms.size() ? options_.forms[i] : CodeForm::Structured;
  Structured structured;
  if (form == CodeForm::Listing) {
    whole.kind = Item::Kind::Bad;
    whole.end = length;
    whole.reason = "its code translates back to other bytes, structured and plain";
    Node n;
    n.kind = Node::Kind::Bad;
    n.item = &whole;
    structured.body.push_back(std::move(n));
    structured.problem = whole.reason;
  } else if (form == CodeForm::Plain) {
    structured = plain_structure(read.items, length, label_name);
  } else {
    structured = structure(read.items, length, label_name);
    if (options_.misnest_if_in == static_cast<int>(i)) misnest_first_if(structured.body);
  }
  return structured;
}

// Procedure i's problem, the first of its stages', and the differences that
// only another translator's habits explain: true when its header's depth is
// one of them.
bool ModuleRebuild::note_problems(size_t i, const FrameProblem& frame_problem, const ReadResult& read,
                                  const Structured& structured, const FrameMap& frame,
                                  const std::vector<Instruction>& code) {
  const Procedure& p = module_.procedures[i];
  SourceProblem& problem = problems_[i];
  if (!defined_.insert(p.name).second)
    keep_first(problem, "a procedure of the same name comes before it", 0, false);
  keep_first(problem, name_difference(p), 0, false);
  keep_first(problem, frame_problem.reason, frame_problem.code_offset.value_or(0),
             frame_problem.code_offset.has_value());
  keep_first(problem, read.problem, read.problem_offset, true);
  keep_first(problem, structured.problem, structured.problem_offset, true);
  std::vector<std::string> foreign_depth;
  if (problem.reason.empty())
    keep_first(problem, header_difference(context_, p, code, frame, read.items, foreign_depth), 0, false);
  for (const Item& item : read.items) {
    if (item.foreign_trap >= 0)
      report_.foreign.push_back({p.name, static_cast<uint16_t>(item.foreign_trap),
                                 "TRAP at code offset " + std::to_string(item.foreign_trap) +
                                     " placed as another translator places it",
                                 true});
  }
  for (std::string& text : foreign_depth) report_.foreign.push_back({p.name, 0, std::move(text), false});
  return !foreign_depth.empty();
}

// What was written for procedure i, for comparing its translation with it.
WrittenProcedure ModuleRebuild::written_for(CodeForm form, const Structured& structured,
                                            const ReadResult& read, bool foreign_depth) {
  WrittenProcedure written;
  written.form = form;
  written.unstructured = form == CodeForm::Structured && !structured.problem.empty();
  collect_rem(structured.body, written.rem);
  std::sort(written.rem.begin(), written.rem.end());
  for (const Item& item : read.items) {
    if (item.foreign_trap >= 0)
      written.moved_traps.emplace_back(static_cast<uint16_t>(item.foreign_trap), item.opcode);
  }
  written.foreign_depth = foreign_depth;
  return written;
}

// The lines of procedure i: PROC with its parameters, the declarations, the
// body and ENDP.
void ModuleRebuild::print_procedure(size_t i, const FrameMap& frame, const Structured& structured,
                                    Segment& seg) {
  const Procedure& p = module_.procedures[i];
  seg.line = options_.free_layout ? -1 : p.line;
  std::string proc = "PROC " + p.name + ":";
  if (!frame.parameters().empty()) {
    proc += "(";
    for (size_t k = 0; k < frame.parameters().size(); ++k) {
      if (k != 0) proc += ",";
      proc += frame.parameters()[k].name;
    }
    proc += ")";
  }
  seg.lines.push_back(statement_line(proc, 0));
  // A declaration longer than a line is several of the same word, in the
  // same order (the layout joins them into one list again where the
  // recorded lines leave no room).
  auto declare = [&](const std::string& word, const std::vector<Variable>& vars) {
    std::string text;
    for (const Variable& v : vars) {
      std::string item = v.declaration();
      if (!text.empty() && text.size() + 1 + item.size() > kDeclarationLine) {
        seg.lines.push_back(statement_line(std::move(text), 1));
        text.clear();
      }
      text.append(text.empty() ? word + " " : ",").append(item);
    }
    if (!text.empty()) seg.lines.push_back(statement_line(std::move(text), 1));
  };
  declare("GLOBAL", frame.globals());
  declare("LOCAL", frame.locals());
  auto rem_lines = [&](const Item& item) {
    return decoder_.listing ? decoder_.listing(i, item.start, item.end) : std::vector<std::string>();
  };
  print_body(structured.body, 1, seg.lines, rem_lines);
  // The return the translator adds is the code of ENDP.
  const Node* tail = structured.body.empty() ? nullptr : &structured.body.back();
  if (tail != nullptr && tail->kind == Node::Kind::DefaultReturn && tail->item != nullptr)
    seg.lines.push_back(code_line("ENDP", 0, tail->item->start, tail->item->end));
  else
    seg.lines.push_back(statement_line("ENDP", 0));
  for (SourceLine& l : seg.lines) {
    for (StatementSpan& span : l.code) span.procedure = static_cast<uint32_t>(i);
  }
  if (options_.free_layout && i + 1 < module_.procedures.size()) seg.lines.push_back(blank_line());
  // Every procedure's lines are held until the layout: without the room a
  // growing vector keeps.
  seg.lines.shrink_to_fit();
}

// The made-up names settled (an OPX procedure's suffix from its result),
// the renaming checked, and a Series 3 module's last line.
void ModuleRebuild::settle_names() {
  for (const auto& [key, fn] : context_.opx) {
    if (!fn->from_header) book_.set_suffix("", fn->name, type_suffix(fn->result));
  }
  book_.finish();
  report_.made_up = book_.made_up();
  report_.renaming_errors = book_.errors();
  // A Series 3 module's source says which translator to give it, after the
  // last procedure, where a line moves no procedure's line. A plain comment:
  // kestren-tran reads nothing from it.
  if (module_.layout != Layout::er5 && segments_.size() > 1) {
    const Target& target = target_of(module_.layout, module_.second.translator);
    segments_.back().lines.push_back(
        statement_line("REM translate with: kestren-tran --target=" + std::string(target.name), 0));
  }
}

// The EXTERNAL lines the calls need, after the procedure before the one
// whose calls need them (those of the first, in the module's start).
void ModuleRebuild::place_externals() {
  ExternalPlan externals = plan_externals(module_, context_.calls);
  for (const ExternalPlan::Problem& e : externals.problems)
    keep_first(problems_[e.procedure], e.reason, e.offset, true);
  for (auto& [before, lines] : externals.before) {
    if (before == 0) {
      external_start_ = std::move(lines);
    } else if (before < module_.procedures.size()) {
      for (const std::string& text : lines) segments_[before].tail.push_back(statement_line(text, 0));
    }
  }
}

// The module's own statements, on the first lines: INCLUDE, APP, CONST,
// DECLARE OPX, and the EXTERNAL lines of the first procedure.
void ModuleRebuild::module_start(const std::vector<OpxHeader>& headers) {
  Segment& start = segments_[0];
  start.line = 0;
  for (const std::string& file : included_)
    start.lines.push_back(statement_line("INCLUDE \"" + file + "\"", 0));
  if (module_.first.uid2 == kUidApp) {
    // The name is not in the module; one the translator would not read as
    // a name (REM, which starts a comment; more than 32 characters) is
    // replaced.
    std::string word = app_word(options_.app_name);
    if (word.size() > kMaxNameLength || upper(word) == "REM") {
      report_.notes.push_back("the application's name " + escaped_name(word.substr(0, 64)) +
                              " cannot be an APP name: written as " + kFixedAppName);
      word = kFixedAppName;
    }
    start.lines.push_back(statement_line("APP " + word + ",&" + hex_digits(module_.first.uid3), 0));
    start.lines.push_back(statement_line("ENDA", 0));
  }
  for (const auto& [name, value] : context_.constant_order) {
    start.lines.push_back(
        statement_line("CONST " + name + "=" + float_const_literal(value).value_or("0.0"), 0));
  }
  for (const std::string& text : opx_declarations(context_, headers)) {
    bool inner = !text.empty() && text[0] == '\t';
    start.lines.push_back(statement_line(inner ? text.substr(1) : text, inner ? 1 : 0));
  }
  for (const std::string& text : external_start_) start.lines.push_back(statement_line(text, 0));
  if (options_.free_layout && !start.lines.empty()) start.lines.push_back(blank_line());
}

// The segments laid out on their recorded lines; a procedure that cannot
// start on its line has that as its problem.
std::string ModuleRebuild::lay_out_text() {
  std::vector<size_t> misplaced;
  std::string text = lay_out(std::move(segments_), misplaced, report_.statements);
  for (size_t s : misplaced) {
    // Segment s holds procedure s - 1.
    const Procedure& p = module_.procedures[s - 1];
    keep_first(problems_[s - 1],
               s >= 2 && p.line < module_.procedures[s - 2].line
                   ? "its PROC line " + std::to_string(p.line) +
                         " comes before the line of the procedure before it (" +
                         std::to_string(module_.procedures[s - 2].line) + ")"
                   : "the lines before its PROC line " + std::to_string(p.line) +
                         " cannot hold what comes before it (REM lines share a line with nothing after them)",
               0, false);
  }
  return text;
}

std::string ModuleRebuild::with_crlf(const std::string& text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// The source with the OPX headers given.
std::string rebuild_with(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                         std::vector<OpxHeader> headers, const std::vector<MadeUpName>* previous,
                         SourceReport& report) {
  return ModuleRebuild(module, decoder, options, previous, report).run(std::move(headers));
}

}  // namespace

std::string rebuild_source(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                           SourceReport& report) {
  std::vector<OpxHeader> headers = find_opx_headers(module, options.include_dirs);
  // A renaming is checked against the names a rebuild without it makes up.
  std::vector<MadeUpName> made_up;
  if (options.renaming != nullptr) {
    SourceOptions plain = options;
    plain.renaming = nullptr;
    SourceReport first;
    rebuild_source(module, decoder, plain, first);
    made_up = std::move(first.made_up);
  }
  const std::vector<MadeUpName>* previous = options.renaming != nullptr ? &made_up : nullptr;
  SourceReport with;
  std::string text = rebuild_with(module, decoder, options, headers, previous, with);
  if (!with.problems.empty() && !headers.empty()) {
    // A header whose declarations the calls do not bear out (another
    // version of the OPX, with other types): the source without headers,
    // when that has fewer problems.
    SourceReport without;
    std::string plain = rebuild_with(module, decoder, options, {}, previous, without);
    if (without.problems.size() < with.problems.size()) {
      text = std::move(plain);
      with = std::move(without);
    }
  }
  for (SourceProblem& p : with.problems) report.problems.push_back(std::move(p));
  for (SourceProblem& p : with.foreign) report.foreign.push_back(std::move(p));
  for (std::string& n : with.notes) report.notes.push_back(std::move(n));
  report.written = std::move(with.written);
  for (std::string& p : with.module_problems) report.module_problems.push_back(std::move(p));
  report.statements = std::move(with.statements);
  report.made_up = std::move(with.made_up);
  report.renaming_errors = std::move(with.renaming_errors);
  // The module's strings are code page 1252; the source is UTF-8 unless
  // asked for as those bytes.
  if (!options.cp1252) text = cp1252_to_utf8(text);
  return text;
}

CodeDecoder builtin_decoder(const Module& module) {
  const OpTable& table = builtin_opcode_table();
  CodeDecoder decoder;
  decoder.decode = [&module, &table](size_t i) { return decode_code(module.procedures[i].code, table); };
  // A procedure's code is listed once, however many REM ranges show it
  // (they are asked for while that procedure is rebuilt); the listing of
  // one procedure is held at a time.
  auto listed = std::make_shared<std::optional<std::pair<size_t, CodeListing>>>();
  decoder.listing = [&module, &table, listed](size_t i, uint32_t from, uint32_t to) {
    std::vector<std::string> lines;
    if (!*listed || (*listed)->first != i) listed->emplace(i, CodeListing(module.procedures[i], table));
    std::string text = (*listed)->second.lines(from, to);
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  };
  return decoder;
}

std::string rebuild_source(const Module& module, const SourceOptions& options, SourceReport& report) {
  return rebuild_source(module, builtin_decoder(module), options, report);
}

std::vector<std::string> report_lines(const std::string& name, const SourceReport& report) {
  const std::string shown = escaped_name(name);
  std::vector<std::string> lines;
  for (const std::string& problem : report.module_problems)
    lines.push_back(shown + ": " + escaped_name(problem));
  for (const SourceProblem& p : report.problems) {
    std::string line = shown + ": procedure " + escaped_name(p.procedure);
    if (p.at_code) line += ", code offset " + std::to_string(p.offset);
    lines.push_back(line + ": " + escaped_name(p.reason));
  }
  for (const std::string& note : report.notes) lines.push_back(shown + ": " + note);
  for (const SourceProblem& p : report.foreign)
    lines.push_back(shown + ": procedure " + escaped_name(p.procedure) + ": " + escaped_name(p.reason));
  return lines;
}

}  // namespace kestren
