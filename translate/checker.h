// The checker: resolves the names of a parsed module (variables, procedures,
// OPX procedures, labels), gives every expression its type and the
// conversions the translator inserts, and picks the table row and argument
// shape of every keyword statement and function. It fills in the "checked"
// fields of the syntax tree and, per procedure, the variables and calls the
// code generator lays out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "objfile/target.h"
#include "optable/opsource.h"
#include "translate/diagnostics.h"
#include "translate/syntax.h"

namespace kestren::tran {

struct Symbol {
  enum class Storage : uint8_t { Parameter, External, Global, Local };
  std::string name;  // upper case, suffix kept
  ValueType type = ValueType::Float;
  bool array = false;
  uint16_t count = 0;   // array elements
  uint16_t length = 0;  // string maximum length
  Storage storage = Storage::Local;
  uint16_t offset = 0;  // frame offset, set by the code generator
  bool used = false;    // named by a statement of the procedure (set by the checker)
};

struct CallTarget {
  std::string name;  // upper case, suffix kept
  uint8_t arguments = 0;
};

// What the code generator needs of one procedure besides its statements.
struct ProcedureInfo {
  ValueType type = ValueType::Float;                // from the name's suffix
  std::vector<std::unique_ptr<Symbol>> parameters;  // source order
  std::vector<std::unique_ptr<Symbol>> externals;   // first-use order
  std::vector<std::unique_ptr<Symbol>> globals;     // declaration order
  std::vector<std::unique_ptr<Symbol>> locals;      // declaration order
  std::vector<CallTarget> calls;                    // first-call order
};

// Checks a module item by item, in source order, keeping what later items
// may rely on: the signatures of the procedures and EXTERNAL declarations met
// so far, the OPX procedures declared, DECLARE EXTERNAL.
class ModuleChecker {
 public:
  // `target`: the translator whose modules are written; a keyword whose rows
  // its modules do not have is an error that names it.
  ModuleChecker(const OpSourceTable& table, Diagnostics& diagnostics, const Target& target = er5_target);
  ~ModuleChecker();
  ModuleChecker(const ModuleChecker&) = delete;
  ModuleChecker& operator=(const ModuleChecker&) = delete;

  // A module-level EXTERNAL, DECLARE EXTERNAL or DECLARE OPX.
  void declaration(const ModuleSyntax& module, const ModuleItem& item);
  // The next procedure: fills in its tree's checked fields and `info`.
  void procedure(ProcedureSyntax& procedure, ProcedureInfo& info);
  // After the last item: what only the whole module shows.
  void finish();
  // An INCLUDE file could not be read: names it may have declared are not
  // errors one by one.
  void include_missing();

 private:
  std::unique_ptr<class Checker> checker_;
};

}  // namespace kestren::tran
