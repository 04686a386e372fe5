// A procedure header against what a translation of its statements writes.
#include "source/header_check.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "procedure/stack_depth.h"

namespace kestren::rebuild {

namespace {

// A table entry whose type byte is not the one its name gives.
std::string type_difference(const char* what, const std::string& name, uint8_t type) {
  ValueType held = static_cast<ValueType>(type & 3);
  if ((type & 0x7F) > 3 || held == type_of_name(name)) return {};
  return std::string(what) + " " + name + " is " + type_word(held) + " where its name says " +
         type_word(type_of_name(name));
}

// Each variable node of an expression, the node before its children (an
// array before its index), as the source reads them.
void each_variable(const Expr& e, const std::function<void(const Expr&)>& visit) {
  if (e.kind == Expr::Kind::Variable) visit(e);
  for (const ExprPtr& child : e.children) each_variable(*child, visit);
}

// The translator's count of the stack for this code, when it replays.
std::optional<uint32_t> replayed_depth(const ModuleContext& context, const Procedure& procedure,
                                       const std::vector<Instruction>& code, StackCount count) {
  OpxSignatures opx = [&](uint8_t index, uint16_t ordinal) -> std::optional<OpxSignature> {
    auto it = context.opx.find({index, ordinal});
    if (it == context.opx.end() || !it->second->arity_known) return std::nullopt;
    return OpxSignature{static_cast<int>(it->second->arguments.size()), it->second->result};
  };
  StackDepth replay = translator_stack_depth(procedure, code, *context.table, opx, count);
  if (!replay.complete()) return std::nullopt;
  // The header word holds at most 65535.
  return std::min<uint32_t>(replay.max_depth, 0xFFFF);
}

}  // namespace

std::string name_difference(const Procedure& p) {
  // Names the translator would store otherwise (lower case, other signs).
  auto stored = [](const std::string& name) -> std::string {
    return stored_name(name) ? std::string() : "the name " + name + " is not one the translator would store";
  };
  std::string reason = stored(p.name);
  for (const GlobalDeclaration& g : p.globals) {
    if (reason.empty()) reason = stored(g.name);
    if (reason.empty()) reason = type_difference("global", g.name, g.type);
  }
  for (const ExternalReference& e : p.externals) {
    if (reason.empty()) reason = stored(e.name);
    if (reason.empty()) reason = type_difference("external", e.name, e.type);
  }
  for (const CallEntry& c : p.calls) {
    if (reason.empty()) reason = stored(c.name);
  }
  if (!reason.empty()) return reason;
  // One entry per name and kind: a% and a%() are different names.
  std::set<std::pair<std::string, bool>> seen;
  for (const GlobalDeclaration& g : p.globals) {
    bool array = (g.type & 0x80) != 0;
    if (!seen.insert({g.name, array}).second)
      return "global " + g.name + (array ? "()" : "") + " is declared twice";
  }
  seen.clear();
  for (const ExternalReference& e : p.externals) {
    bool array = (e.type & 0x80) != 0;
    if (!seen.insert({e.name, array}).second)
      return "external " + e.name + (array ? "()" : "") + " is listed twice";
  }
  seen.clear();
  for (const CallEntry& c : p.calls) {
    if (!seen.insert({c.name, false}).second) return "the call table names " + c.name + " twice";
  }
  return {};
}

std::string header_difference(const ModuleContext& context, const Procedure& p,
                              const std::vector<Instruction>& code, const FrameMap& frame,
                              const std::vector<Item>& items, std::vector<std::string>& foreign) {
  // Externals: in the order the source first uses them, each used.
  // (Sets beside the lists, so that a procedure of many externals or calls
  // costs time in proportion to them.)
  std::vector<std::pair<std::string, bool>> listed, used;
  for (const Slot& s : frame.externals()) listed.emplace_back(s.name, s.array);
  std::set<std::pair<std::string, bool>> externals(listed.begin(), listed.end()), first_used;
  for (const Item& item : items) {
    for (const Piece& piece : item.text.pieces) {
      if (!piece.expr) continue;
      each_variable(*piece.expr, [&](const Expr& v) {
        std::pair<std::string, bool> key{v.text, !v.children.empty()};
        if (externals.count(key) != 0 && first_used.insert(key).second) used.push_back(std::move(key));
      });
    }
  }
  if (used != listed) {
    for (const auto& e : listed) {
      if (first_used.count(e) == 0)
        return "external " + e.first + (e.second ? "()" : "") + " is listed but never used";
    }
    return "the externals are listed in another order than the statements first use them";
  }
  // Calls: in the order the code first calls them, each called.
  std::vector<int> called;
  std::set<int> first_called;
  for (const Instruction& ins : code) {
    const OpSource* row = row_of(*context.table, ins);
    if (row == nullptr || row->form != Form::Call) continue;
    int entry = frame.call_entry(static_cast<uint16_t>(ins.operand.value));
    if (entry >= 0 && first_called.insert(entry).second) called.push_back(entry);
  }
  for (size_t k = 0; k < p.calls.size(); ++k) {
    if (first_called.count(static_cast<int>(k)) == 0)
      return "the call table lists " + p.calls[k].name + ", which the code never calls";
    if (called[k] != static_cast<int>(k))
      return "the call table lists the procedures in another order than the code first calls them";
  }
  // Fixups: in declaration order, which is frame order.
  auto ascending = [](const auto& fixups) {
    for (size_t k = 1; k < fixups.size(); ++k) {
      if (fixups[k].offset <= fixups[k - 1].offset) return false;
    }
    return true;
  };
  if (!ascending(p.strings)) return "the string fixups are not in the order of the declarations";
  if (!ascending(p.arrays)) return "the array fixups are not in the order of the declarations";
  // The translator counts the stack while it writes the code.
  if (std::optional<uint32_t> depth = replayed_depth(context, p, code, StackCount::Er5);
      depth && *depth != p.stack_depth) {
    std::optional<uint32_t> other = replayed_depth(context, p, code, StackCount::NoShrink);
    if (p.stack_depth > *depth && other && p.stack_depth <= *other) {
      foreign.push_back("the module records a stack depth of " + std::to_string(p.stack_depth) +
                        " where its source translates to " + std::to_string(*depth) +
                        " (made by another translator)");
      return {};
    }
    return "the header records a stack depth of " + std::to_string(p.stack_depth) +
           " where a translation of this code records " + std::to_string(*depth);
  }
  return {};
}

}  // namespace kestren::rebuild
