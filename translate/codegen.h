// The code generator: a checked procedure to its record in the module, with
// the frame laid out (the fixed part, the global name table, the call table,
// the parameter and external slots, then the GLOBAL and LOCAL storage), the
// QCode written, and the header's stack depth from the translator's count
// replayed over that code (procedure/stack_depth.h).
#pragma once

#include <vector>

#include "objfile/module.h"
#include "optable/opsource.h"
#include "procedure/statement_span.h"
#include "translate/checker.h"
#include "translate/diagnostics.h"
#include "translate/syntax.h"

namespace kestren::tran {

// Fills `out` (everything but the positions the module writer computes).
// The statements of the main file that write code are added to `spans`,
// as procedure `index`.
void generate_procedure(const ProcedureSyntax& syntax, ProcedureInfo& info, const OpSourceTable& table,
                        Diagnostics& diagnostics, kestren::Procedure& out, uint32_t index,
                        std::vector<StatementSpan>& spans);

}  // namespace kestren::tran
