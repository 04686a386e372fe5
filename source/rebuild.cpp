// The source of a module: module-level declarations, then every procedure
// with its declarations and statements, laid out on the recorded lines.
#include "source/rebuild.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "optable/builtin_tables.h"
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

constexpr uint32_t kAppUid2 = 0x10000074;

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

// An identifier for APP from a file name.
std::string app_word(const std::string& name) {
  std::string word;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') word += c;
  }
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) word = "App" + word;
  return word;
}

SourceLine statement_line(std::string text, int indent) {
  SourceLine l;
  l.text = std::move(text);
  l.indent = indent;
  return l;
}

// The source with the OPX headers given.
std::string rebuild_with(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                         std::vector<OpxHeader> headers, SourceReport& report) {
  const OpSourceTable& table = OpSourceTable::builtin();
  NameSet names(table);
  for (const Procedure& p : module.procedures) {
    names.take(p.name);
    for (const GlobalDeclaration& g : p.globals) names.take(g.name);
    for (const ExternalReference& e : p.externals) names.take(e.name);
    for (const CallEntry& c : p.calls) names.take(c.name);
  }
  for (const Opx& o : module.opx) names.take(o.name);
  // A header that declares a name the module has (a CONST named as a
  // GLOBAL) cannot be included, nor its names used.
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const OpxHeader& h) {
                                 return std::any_of(h.names.begin(), h.names.end(),
                                                    [&](const std::string& n) { return names.taken(n); });
                               }),
                headers.end());
  for (const OpxHeader& h : headers) {
    for (const std::string& n : h.names) names.take(n);
  }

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
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    std::vector<Instruction> instructions = decoder.decode(i);
    FrameProblem frame_problem;
    FrameMap frame(p, accesses_of(table, instructions), frame_problem);
    // Made-up names: unique within the procedure, clear of the module's.
    NameSet local(&names);
    for (size_t k = 0; k < frame.mutable_parameters().size(); ++k) {
      Slot& s = frame.mutable_parameters()[k];
      s.name = local.fresh(std::string(1, 'p').append(std::to_string(k + 1)), suffix(s.type));
    }
    for (Variable& v : frame.mutable_locals()) v.name = local.fresh(std::string(1, 'l').append(hex_digits(v.offset)), suffix(v.type));
    ReadResult read = read_statements(context, i, p, instructions, frame);
    respell_literals(read.items);
    std::map<uint16_t, std::string> labels;
    auto label_name = [&](uint16_t offset) {
      auto it = labels.find(offset);
      if (it == labels.end()) it = labels.emplace(offset, local.fresh("lbl" + std::to_string(offset), "")).first;
      return it->second;
    };
    Structured structured = structure(read.items, static_cast<uint16_t>(std::min<size_t>(p.code.size(), 0xFFFF)), label_name);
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
    for (std::string& text : foreign_depth) report.foreign.push_back({p.name, 0, std::move(text), false});
    foreign_depth.clear();

    Segment seg;
    seg.line = p.line;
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
    auto declare = [&](const char* word, const std::vector<Variable>& vars) {
      if (vars.empty()) return;
      std::string text = word;
      for (size_t k = 0; k < vars.size(); ++k) text.append(k == 0 ? " " : ",").append(vars[k].declaration());
      seg.lines.push_back(statement_line(text, 1));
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
    segments.push_back(std::move(seg));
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
  if (module.first.uid2 == kAppUid2) {
    start.lines.push_back(statement_line("APP " + app_word(options.app_name) + ",&" + hex_digits(module.first.uid3), 0));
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
  SourceReport with;
  std::string text = rebuild_with(module, decoder, options, headers, with);
  if (!with.problems.empty() && !headers.empty()) {
    // A header whose declarations the calls do not bear out (another
    // version of the OPX, with other types): the source without headers,
    // when that has fewer problems.
    SourceReport without;
    std::string plain = rebuild_with(module, decoder, options, {}, without);
    if (without.problems.size() < with.problems.size()) {
      text = std::move(plain);
      with = std::move(without);
    }
  }
  for (SourceProblem& p : with.problems) report.problems.push_back(std::move(p));
  for (SourceProblem& p : with.foreign) report.foreign.push_back(std::move(p));
  for (std::string& p : with.module_problems) report.module_problems.push_back(std::move(p));
  report.statements = std::move(with.statements);
  return text;
}

std::string rebuild_source(const Module& module, const SourceOptions& options, SourceReport& report) {
  const OpTable& table = builtin_opcode_table();
  CodeDecoder decoder;
  decoder.decode = [&](size_t i) { return decode_code(module.procedures[i].code, table); };
  decoder.listing = [&](size_t i, uint32_t from, uint32_t to) {
    std::vector<std::string> lines;
    std::string text = list_code(module.procedures[i], table, from, to);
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
  return rebuild_source(module, decoder, options, report);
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
  for (const SourceProblem& p : report.foreign)
    lines.push_back(shown + ": procedure " + escaped_name(p.procedure) + ": " + escaped_name(p.reason));
  return lines;
}

}  // namespace kestren
