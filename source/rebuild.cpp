// The source of a module: module-level declarations, then every procedure
// with its declarations and statements, laid out on the recorded lines.
#include "source/rebuild.h"

#include <map>

#include "optable/opsource.h"
#include "source/externals.h"
#include "source/frame.h"
#include "source/layout.h"
#include "source/literal.h"
#include "source/names.h"
#include "source/opx.h"
#include "source/printer.h"
#include "source/statement.h"
#include "source/structure.h"

namespace kestren {

namespace {

using namespace rebuild;

constexpr uint32_t kAppUid2 = 0x10000074;

std::string lower_hex(uint32_t value) {
  std::string text = hex_digits(value);
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return text;
}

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

struct ProcedureSource {
  std::vector<SourceLine> lines;
  std::string problem;
  uint16_t offset = 0;
};

SourceLine statement_line(std::string text, int indent) {
  SourceLine l;
  l.text = std::move(text);
  l.indent = indent;
  return l;
}

}  // namespace

std::string rebuild_source(const Module& module, const std::vector<std::vector<Instruction>>& code,
                           const ListingLines& listing, const SourceOptions& options, SourceReport& report) {
  const OpSourceTable& table = OpSourceTable::builtin();
  NameSet names(table);
  for (const Procedure& p : module.procedures) {
    names.take(p.name);
    for (const GlobalDeclaration& g : p.globals) names.take(g.name);
    for (const ExternalReference& e : p.externals) names.take(e.name);
    for (const CallEntry& c : p.calls) names.take(c.name);
  }
  for (const Opx& o : module.opx) names.take(o.name);
  std::vector<OpxHeader> headers = find_opx_headers(module, options.include_dirs);
  for (const OpxHeader& h : headers) {
    for (const std::string& n : h.names) names.take(n);
  }

  ModuleContext context;
  context.module = &module;
  context.table = &table;
  context.names = &names;
  collect_opx_functions(context, code, headers);

  // Every procedure read and structured; printed once the OPX procedures'
  // result types are known from all their calls.
  struct Read {
    std::unique_ptr<FrameMap> frame;
    ReadResult read;
    Structured structured;
    std::string problem;
    uint16_t offset = 0;
  };
  std::vector<Read> reads(module.procedures.size());
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    static const std::vector<Instruction> none;
    const std::vector<Instruction>& instructions = i < code.size() ? code[i] : none;
    Read& r = reads[i];
    std::string frame_problem;
    r.frame = std::make_unique<FrameMap>(p, accesses_of(table, instructions), frame_problem);
    NameSet local = names;
    for (size_t k = 0; k < r.frame->mutable_parameters().size(); ++k) {
      Slot& s = r.frame->mutable_parameters()[k];
      s.name = local.fresh("p" + std::to_string(k + 1), suffix(s.type));
    }
    for (Variable& v : r.frame->mutable_locals()) v.name = local.fresh("l" + lower_hex(v.offset), suffix(v.type));
    r.read = read_statements(context, i, p, instructions, *r.frame);
    std::map<uint16_t, std::string> labels;
    auto label_name = [&](uint16_t offset) {
      auto it = labels.find(offset);
      if (it == labels.end()) it = labels.emplace(offset, local.fresh("lbl" + std::to_string(offset), "")).first;
      return it->second;
    };
    r.structured = structure(r.read.items, p.code_length, label_name);
    if (!frame_problem.empty()) {
      r.problem = frame_problem;
    } else if (!r.read.problem.empty()) {
      r.problem = r.read.problem;
      r.offset = r.read.problem_offset;
    } else if (!r.structured.problem.empty()) {
      r.problem = r.structured.problem;
      r.offset = r.structured.problem_offset;
    }
  }

  ExternalPlan externals = plan_externals(module, context.calls);
  for (const ExternalPlan::Problem& e : externals.problems) {
    Read& r = reads[e.procedure];
    if (r.problem.empty()) {
      r.problem = e.reason;
      r.offset = e.offset;
    }
  }

  std::vector<Segment> segments;
  Segment start;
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
  segments.push_back(std::move(start));

  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    Read& r = reads[i];
    Segment seg;
    seg.line = p.line;
    std::string proc = "PROC " + p.name + ":";
    if (!r.frame->parameters().empty()) {
      proc += "(";
      for (size_t k = 0; k < r.frame->parameters().size(); ++k) {
        if (k != 0) proc += ",";
        proc += r.frame->parameters()[k].name;
      }
      proc += ")";
    }
    seg.lines.push_back(statement_line(proc, 0));
    auto declare = [&](const char* word, const std::vector<Variable>& vars) {
      if (vars.empty()) return;
      std::string text = word;
      for (size_t k = 0; k < vars.size(); ++k) text += (k == 0 ? " " : ",") + vars[k].declaration();
      seg.lines.push_back(statement_line(text, 1));
    };
    declare("GLOBAL", r.frame->globals());
    declare("LOCAL", r.frame->locals());
    const std::vector<Instruction>& instructions = i < code.size() ? code[i] : std::vector<Instruction>();
    auto rem_lines = [&](const Item& item) {
      std::vector<Instruction> covered;
      for (const Instruction& ins : instructions) {
        if (ins.offset >= item.start && ins.offset < item.end) covered.push_back(ins);
      }
      return listing ? listing(p, covered) : std::vector<std::string>();
    };
    print_body(r.structured.body, 1, seg.lines, rem_lines);
    seg.lines.push_back(statement_line("ENDP", 0));
    if (auto it = externals.before.find(i + 1); it != externals.before.end() && i + 1 < module.procedures.size()) {
      for (const std::string& text : it->second) seg.tail.push_back(statement_line(text, 0));
    }
    segments.push_back(std::move(seg));
    if (!r.problem.empty()) report.problems.push_back({p.name, r.offset, r.problem});
  }

  std::string text = lay_out(std::move(segments));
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

}  // namespace kestren
