// Which procedures need a module-level EXTERNAL, and where.
#include "source/externals.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "source/frame.h"

namespace kestren::rebuild {

namespace {

// The parameter types of a procedure in source order.
std::vector<ValueType> parameters(const Procedure& p) {
  std::vector<ValueType> types;
  for (size_t i = p.parameter_types.size(); i-- > 0;)
    types.push_back(static_cast<ValueType>(p.parameter_types[i] & 3));
  return types;
}

bool converts(const CallSite& site) { return site.written != site.passed; }

}  // namespace

ExternalPlan plan_externals(const Module& module, const std::vector<CallSite>& calls) {
  ExternalPlan plan;
  std::map<std::string, std::vector<const CallSite*>> by_callee;
  for (const CallSite& site : calls) by_callee[site.callee].push_back(&site);
  // The first procedure of each name.
  std::map<std::string_view, size_t> first_of;
  for (size_t i = module.procedures.size(); i-- > 0;) first_of[module.procedures[i].name] = i;
  for (auto& [callee, sites] : by_callee) {
    auto found = first_of.find(callee);
    size_t defined = found == first_of.end() ? module.procedures.size() : found->second;
    std::stable_sort(sites.begin(), sites.end(),
                     [](const CallSite* a, const CallSite* b) { return a->caller < b->caller; });
    // Per caller that does not know the signature from a definition: the
    // first call's types, and whether it shows a declaration.
    struct Caller {
      size_t index;
      std::vector<ValueType> types;
      bool needs;
      bool consistent;
      uint16_t offset;
    };
    std::vector<Caller> callers;
    for (size_t k = 0; k < sites.size(); ++k) {
      const CallSite& site = *sites[k];
      if (defined <= site.caller) {
        if (converts(site) && site.passed != parameters(module.procedures[defined])) {
          plan.problems.push_back(
              {site.caller, site.offset, "a call of " + callee + " whose types do not match its PROC"});
        }
        continue;
      }
      if (callers.empty() || callers.back().index != site.caller) {
        callers.push_back({site.caller, site.passed, converts(site), true, site.offset});
      } else if (site.passed != callers.back().types) {
        callers.back().consistent = false;
        callers.back().offset = site.offset;
      }
    }
    auto first_need = std::find_if(callers.begin(), callers.end(), [](const Caller& c) { return c.needs; });
    for (const Caller& c : callers) {
      if (!c.consistent)
        plan.problems.push_back({c.index, c.offset, "calls of " + callee + " with two different signatures"});
    }
    if (first_need == callers.end()) continue;
    const std::vector<ValueType>& types = first_need->types;
    // The translator takes no EXTERNAL of a procedure of the module whose
    // types are not its PROC's: such calls come from no source.
    if (defined < module.procedures.size() && types != parameters(module.procedures[defined])) {
      for (const Caller& c : callers) {
        if (c.needs)
          plan.problems.push_back(
              {c.index, c.offset, "a call of " + callee + " converted to other types than its PROC's"});
      }
      continue;
    }
    // At the top when every caller agrees with the declaration, else right
    // before the first caller that needs it.
    bool all_agree =
        std::all_of(callers.begin(), callers.end(), [&](const Caller& c) { return c.types == types; });
    size_t place = all_agree ? 0 : first_need->index;
    for (const Caller& c : callers) {
      if (c.index >= place && c.types != types) {
        plan.problems.push_back(
            {c.index, c.offset,
             "a call of " + callee + " that differs from the EXTERNAL another call needs"});
      }
    }
    std::string text = "EXTERNAL " + callee + ":";
    if (!types.empty()) {
      text += "(";
      for (size_t k = 0; k < types.size(); ++k) {
        if (k != 0) text += ",";
        text.append("p").append(std::to_string(k + 1)).append(type_suffix(types[k]));
      }
      text += ")";
    }
    plan.before[place].push_back(text);
  }
  return plan;
}

}  // namespace kestren::rebuild
