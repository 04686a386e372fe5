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
#include "output/escaped_name.h"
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
  seg.lines.push_back(statement_line("REM the header of " + escaped_name(module.procedures[first].name) + " at &" +
                                         hex_digits(p.header_position) + " again",
                                     1));
  seg.lines.push_back(statement_line("ENDP", 0));
  for (SourceLine& l : seg.lines) {
    for (StatementSpan& span : l.code) span.procedure = static_cast<uint32_t>(entry);
  }
  if (free_layout && entry + 1 < module.procedures.size()) seg.lines.push_back(blank_line());
  return seg;
}

// The source with the OPX headers given.
std::string rebuild_with(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                         std::vector<OpxHeader> headers, const std::vector<MadeUpName>* previous,
                         SourceReport& report) {
  // Series 3 modules have rows of their own, and words (addresses) that are
  // integers.
  const OpSourceTable& table = OpSourceTable::builtin_for(static_cast<unsigned>(module.layout));
  NameBook book(options.renaming, previous, table);
  NameSet names(table);
  names.keep_in(&book, "");
  for (const Procedure& p : module.procedures) {
    names.take(p.name);
    for (const GlobalDeclaration& g : p.globals) names.take(g.name);
    for (const ExternalReference& e : p.externals) names.take(e.name);
    for (const CallEntry& c : p.calls) names.take(c.name);
  }
  for (const Opx& o : module.opx) names.take(o.name);
  // A header that declares a name the module has cannot be included, nor
  // its names used: a CONST named as a variable (the CONST would replace
  // it), a procedure named as one of the module's procedures. Names are
  // whole, suffix included: an OPX procedure IRFLASH: and a variable
  // IRFLASH% are two names.
  std::set<std::string> variables, procedures;
  for (const Procedure& p : module.procedures) {
    procedures.insert(p.name);
    for (const GlobalDeclaration& g : p.globals) variables.insert(g.name);
    for (const ExternalReference& e : p.externals) variables.insert(e.name);
    for (const CallEntry& call : p.calls) procedures.insert(call.name);
  }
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
    for (const std::string& n : h.names) names.take(n);
  }
  // The integer CONSTs of the other headers, for the values the source can
  // name: not those of a file that declares a name the module has, or one
  // an OPX header declares too.
  std::vector<HeaderConstant> constants;
  if (!options.include_dirs.empty()) {
    std::vector<HeaderConstant> all = header_constants(options.include_dirs);
    std::set<std::string> opx_files, unfit;
    for (const OpxHeader& h : headers) opx_files.insert(h.file);
    for (const HeaderConstant& c : all) {
      if (opx_files.count(c.file) == 0 && names.taken(c.name)) unfit.insert(c.file);
    }
    for (HeaderConstant& c : all) {
      if (opx_files.count(c.file) == 0 && unfit.count(c.file) == 0) constants.push_back(std::move(c));
    }
    for (const HeaderConstant& c : constants) names.take(c.name);
  }
  std::set<std::string> included;  // the headers whose CONSTs the source names

  report.module_problems = module_differences(module, options.file);

  ModuleContext context;
  context.module = &module;
  context.table = &table;
  context.names = &names;
  collect_opx_functions(context, decoder.decode, headers);

  // Every procedure read, structured and printed in turn: an OPX
  // procedure's result type is known from its first call.
  std::vector<Segment> segments(1);
  struct Problem {
    std::string text;
    uint16_t offset = 0;
    bool at_code = true;
  };
  std::vector<Problem> problems(module.procedures.size());
  std::set<std::string> defined;  // procedure names so far
  std::vector<std::string> foreign_depth;
  // The entry that first names each header: a procedure table may name one
  // header any number of times, and each header is rebuilt once.
  std::map<uint32_t, size_t> first_entry;
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    if (auto [first, fresh] = first_entry.emplace(p.header_position, i); !fresh) {
      segments.push_back(repeated_header(module, i, first->second, options.free_layout));
      WrittenProcedure written;
      written.form = i < options.forms.size() ? options.forms[i] : CodeForm::Structured;
      written.rem.emplace_back(0, static_cast<uint16_t>(std::min<size_t>(p.code.size(), 0xFFFF)));
      report.written.push_back(std::move(written));
      problems[i] = {defined.insert(p.name).second
                         ? "the procedure table names the header of " + module.procedures[first->second].name +
                               " again: written once, under the first name"
                         : "a procedure of the same name comes before it",
                     0, false};
      continue;
    }
    std::vector<Instruction> instructions = decoder.decode(i);
    FrameProblem frame_problem;
    FrameMap frame(p, accesses_of(table, instructions), frame_problem);
    // Made-up names: unique within the procedure, clear of the module's.
    NameSet local(&names);
    local.keep_in(&book, p.name);
    for (size_t k = 0; k < frame.mutable_parameters().size(); ++k) {
      Slot& s = frame.mutable_parameters()[k];
      s.name = local.fresh(std::string(1, 'p').append(std::to_string(k + 1)), type_suffix(s.type));
    }
    for (Variable& v : frame.mutable_locals()) v.name = local.fresh(std::string(1, 'l').append(hex_digits(v.offset)), type_suffix(v.type));
    ReadResult read = read_statements(context, i, p, instructions, frame);
    std::set<std::string> own;
    for (const Variable& v : frame.locals()) own.insert(v.name);
    respell_literals(read.items, constants, own, included);
    std::map<uint16_t, std::string> labels;
    auto label_name = [&](uint16_t offset) {
      auto it = labels.find(offset);
      if (it == labels.end()) it = labels.emplace(offset, local.fresh("lbl" + std::to_string(offset), "")).first;
      return it->second;
    };
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(p.code.size(), 0xFFFF));
    CodeForm form = i < options.forms.size() ? options.forms[i] : CodeForm::Structured;
    Structured structured;
    Item whole;  // the whole code, for the listing form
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
      if (options.misnest_if_in == static_cast<int>(i)) misnest_first_if(structured.body);
    }
    WrittenProcedure written;
    written.form = form;
    written.unstructured = form == CodeForm::Structured && !structured.problem.empty();
    collect_rem(structured.body, written.rem);
    std::sort(written.rem.begin(), written.rem.end());
    if (!defined.insert(p.name).second) {
      problems[i] = {"a procedure of the same name comes before it", 0, false};
    } else if (std::string reason = name_difference(p); !reason.empty()) {
      problems[i] = {reason, 0, false};
    } else if (!frame_problem.empty()) {
      problems[i] = {frame_problem.reason, frame_problem.code_offset.value_or(0), frame_problem.code_offset.has_value()};
    } else if (!read.problem.empty()) {
      problems[i] = {read.problem, read.problem_offset};
    } else if (!structured.problem.empty()) {
      problems[i] = {structured.problem, structured.problem_offset};
    } else if (std::string header = header_difference(context, p, instructions, frame, read.items, foreign_depth);
               !header.empty()) {
      problems[i] = {header, 0, false};
    }
    for (const Item& item : read.items) {
      if (item.foreign_trap >= 0)
        report.foreign.push_back({p.name, static_cast<uint16_t>(item.foreign_trap),
                                  "TRAP at code offset " + std::to_string(item.foreign_trap) +
                                      " placed as another translator places it",
                                  true});
    }
    for (const Item& item : read.items) {
      if (item.foreign_trap >= 0) written.moved_traps.emplace_back(static_cast<uint16_t>(item.foreign_trap), item.opcode);
    }
    written.foreign_depth = !foreign_depth.empty();
    report.written.push_back(std::move(written));
    for (std::string& text : foreign_depth) report.foreign.push_back({p.name, 0, std::move(text), false});
    foreign_depth.clear();

    Segment seg;
    seg.line = options.free_layout ? -1 : p.line;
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
      return decoder.listing ? decoder.listing(i, item.start, item.end) : std::vector<std::string>();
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
    if (options.free_layout && i + 1 < module.procedures.size()) seg.lines.push_back(blank_line());
    segments.push_back(std::move(seg));
  }

  for (const auto& [key, fn] : context.opx) {
    if (!fn->from_header) book.set_suffix("", fn->name, type_suffix(fn->result));
  }
  book.finish();
  report.made_up = book.made_up();
  report.renaming_errors = book.errors();

  // A Series 3 module's source says which translator to give it, after the
  // last procedure, where a line moves no procedure's line. A plain comment:
  // kestren-tran reads nothing from it.
  if (module.layout != Layout::er5 && segments.size() > 1) {
    const Target& target = target_of(module.layout, module.second.translator);
    segments.back().lines.push_back(
        statement_line("REM translate with: kestren-tran --target=" + std::string(target.name), 0));
  }

  ExternalPlan externals = plan_externals(module, context.calls);
  for (const ExternalPlan::Problem& e : externals.problems) {
    Problem& problem = problems[e.procedure];
    if (problem.text.empty()) problem = {e.reason, e.offset, true};
  }
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    if (auto it = externals.before.find(i + 1); it != externals.before.end() && i + 1 < module.procedures.size()) {
      for (const std::string& text : it->second) segments[i + 1].tail.push_back(statement_line(text, 0));
    }
  }


  Segment& start = segments[0];
  start.line = 0;
  for (const std::string& file : included) start.lines.push_back(statement_line("INCLUDE \"" + file + "\"", 0));
  if (module.first.uid2 == kUidApp) {
    // The name is not in the module; one the translator would not read as
    // a name (REM, which starts a comment; more than 32 characters) is
    // replaced.
    std::string word = app_word(options.app_name);
    if (word.size() > 32 || upper(word) == "REM") {
      report.notes.push_back("the application's name " + escaped_name(word.substr(0, 64)) +
                             " cannot be an APP name: written as " + kFixedAppName);
      word = kFixedAppName;
    }
    start.lines.push_back(statement_line("APP " + word + ",&" + hex_digits(module.first.uid3), 0));
    start.lines.push_back(statement_line("ENDA", 0));
  }
  for (const auto& [name, value] : context.constant_order) {
    start.lines.push_back(statement_line("CONST " + name + "=" + float_const_literal(value).value_or("0.0"), 0));
  }
  for (const std::string& text : opx_declarations(context, headers)) {
    bool inner = !text.empty() && text[0] == '\t';
    start.lines.push_back(statement_line(inner ? text.substr(1) : text, inner ? 1 : 0));
  }
  if (auto it = externals.before.find(0); it != externals.before.end()) {
    for (const std::string& text : it->second) start.lines.push_back(statement_line(text, 0));
  }

  std::vector<size_t> misplaced;
  if (options.free_layout && !start.lines.empty()) start.lines.push_back(blank_line());
  std::string text = lay_out(std::move(segments), misplaced, report.statements);
  for (size_t s : misplaced) {
    // Segment s holds procedure s - 1.
    Problem& problem = problems[s - 1];
    const Procedure& p = module.procedures[s - 1];
    if (problem.text.empty()) {
      problem = {s >= 2 && p.line < module.procedures[s - 2].line
                     ? "its PROC line " + std::to_string(p.line) + " comes before the line of the procedure before it (" +
                           std::to_string(module.procedures[s - 2].line) + ")"
                     : "the lines before its PROC line " + std::to_string(p.line) +
                           " cannot hold what comes before it (REM lines share a line with nothing after them)",
                 0, false};
    }
  }
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    report.written[i].header_problem = !problems[i].text.empty() && !problems[i].at_code;
    report.written[i].has_problem = !problems[i].text.empty();
    if (!problems[i].text.empty())
      report.problems.push_back({module.procedures[i].name, problems[i].offset, problems[i].text, problems[i].at_code});
  }
  if (options.crlf) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    text = std::move(crlf);
  }
  return text;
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
  for (const std::string& problem : report.module_problems) lines.push_back(shown + ": " + escaped_name(problem));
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
