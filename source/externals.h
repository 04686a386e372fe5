// Module-level EXTERNAL declarations of procedures. A call converts its
// arguments to the parameter types when the callee's signature is known
// there: the procedure is defined earlier in the module (or is the caller
// itself), an EXTERNAL declared it at module level before the caller, or an
// earlier call in the same caller declared it (with its own argument
// types). Otherwise each argument goes with its own type. So a conversion
// before a type byte that neither of the others explains shows that the
// source had an EXTERNAL, which must come back for the same bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "source/statement.h"

namespace kestren::rebuild {

struct ExternalPlan {
  // Declarations to write before procedure i (0: at the top of the module).
  std::map<size_t, std::vector<std::string>> before;
  // Procedures whose calls no placement of declarations explains.
  struct Problem {
    size_t procedure = 0;
    uint16_t offset = 0;
    std::string reason;
  };
  std::vector<Problem> problems;
};

ExternalPlan plan_externals(const Module& module, const std::vector<CallSite>& calls);

}  // namespace kestren::rebuild
