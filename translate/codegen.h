// The code generator: a checked procedure to its record in the module, with
// the frame laid out (the fixed part, the global name table, the call table,
// the parameter and external slots, then the GLOBAL and LOCAL storage), the
// QCode built as instruction records and written through the operand
// encoder, and the header's stack depth from the translator's count
// replayed over those records (procedure/stack_depth.h).
#pragma once

#include <iterator>
#include <string_view>
#include <vector>

#include "objfile/module.h"
#include "optable/opsource.h"
#include "procedure/statement_span.h"
#include "translate/checker.h"
#include "translate/diagnostics.h"
#include "translate/syntax.h"

namespace kestren::tran {

// The rows the generator writes, found in the table once per translation:
// the first row of each form (of each type), the variable rows, the
// conversions and the constants; rows spelled with a keyword come from the
// table's keyword index.
class OpcodeRows {
 public:
  explicit OpcodeRows(const OpSourceTable& table);
  const OpSourceTable& table() const { return table_; }

  // The first row of `form` spelled `keyword` (any spelling when empty) of
  // type `type` (any when None), or null.
  const OpSource* find(Form form, std::string_view keyword, ValueType type) const;
  // The same, for a row the generator always writes.
  const OpSource& typed(Form form, std::string_view keyword, ValueType type) const;
  // The constant row of a type whose operand is of this kind.
  const OpSource& constant(ValueType type, uint8_t kind) const;
  // One of the address rows (kMnemonics), by its mnemonic.
  const OpSource& mnemonic(std::string_view name) const;
  const OpSource& variable(bool left, bool array, bool indirect, bool field, ValueType type) const;
  const OpSource& conversion(ValueType from, ValueType to, bool to_unsigned) const;

 private:
  static constexpr std::string_view kMnemonics[] = {"ADDR", "ADDRStr"};
  static constexpr size_t kForms = static_cast<size_t>(Form::EvalOnly) + 1, kAnyType = 4;
  static const OpSource& must(const OpSource* row, std::string_view what);

  const OpSourceTable& table_;
  const OpSource* first_of_form_[kForms][kAnyType + 1] = {};
  const OpSource* variables_[2][2][2][2][4] = {};
  const OpSource* conversions_[4][4][2] = {};
  const OpSource* constants_[4][OPK_LAST + 1] = {};
  const OpSource* mnemonics_[std::size(kMnemonics)] = {};
};

// Fills `out` (everything but the positions the module writer computes).
// The statements of the main file that write code are added to `spans`,
// as procedure `index`.
void generate_procedure(const ProcedureSyntax& syntax, ProcedureInfo& info, const OpcodeRows& rows,
                        Diagnostics& diagnostics, kestren::Procedure& out, uint32_t index,
                        std::vector<StatementSpan>& spans);

}  // namespace kestren::tran
