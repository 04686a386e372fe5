// A procedure of a module against the translation of the source written for
// it: the procedure-table entry, the header words, the parameter types, the
// global, call and external tables, the fixups and the code. Only the
// differences the written source names are let pass: another translator's
// TRAP placement and stack depth, and the code written as REM lines (left
// out of the comparison, the jumps around it measured without it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "source/rebuild.h"

namespace kestren::verify {

struct Difference {
  std::string what;       // empty: none
  bool in_code = false;   // the code differs (else a header field or table)
  uint32_t offset = 0;    // in_code: the first code offset that differs
  bool at_offset = true;  // in_code: `offset` says where (not for a source the translator refuses)
  bool found() const { return !what.empty(); }
};

// The code a translation of the written source gives for `procedure`: its
// own code with each TRAP another translator placed first moved right
// before its statement's opcode, and the code written as REM lines cut out,
// the jumps over it shortened by what was cut.
std::vector<uint8_t> expected_code(const Procedure& procedure, const WrittenProcedure& written);

// The first difference between the module's procedure and its translation.
// Where the source holds REM lines or names a header field no translation
// writes, only the code is compared.
Difference compare_procedure(const Procedure& module, const Procedure& translated,
                             const WrittenProcedure& written);

}  // namespace kestren::verify
