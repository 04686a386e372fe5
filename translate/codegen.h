// The code generator: a checked procedure to its record in the module, with
// the frame laid out (the fixed part, the global name table, the call table,
// the parameter and external slots, then the GLOBAL and LOCAL storage), the
// QCode written, and the header's stack depth from the translator's count
// replayed over that code (procedure/stack_depth.h).
#pragma once

#include "objfile/module.h"
#include "optable/opsource.h"
#include "translate/checker.h"
#include "translate/diagnostics.h"
#include "translate/syntax.h"

namespace kestren::tran {

// Fills `out` (everything but the positions the module writer computes).
void generate_procedure(const ProcedureSyntax& syntax, ProcedureInfo& info, const OpSourceTable& table,
                        Diagnostics& diagnostics, kestren::Procedure& out);

}  // namespace kestren::tran
