// The parser: tokens to the syntax tree of a module. INCLUDE files are read
// through a loader and parsed in place; CONST names are replaced by their
// values as they are read, as the translator's lexer does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "optable/opsource.h"
#include "progfile/program_text.h"
#include "translate/diagnostics.h"
#include "translate/syntax.h"

namespace kestren::tran {

// Finds an INCLUDE file: `name` as written, `from` the file that includes
// it. On success fills the file's text (in either form) and the name to show
// in messages; false when it cannot be found or read (`problem` says why).
using IncludeLoader = std::function<bool(const std::string& name, const std::string& from, ProgramText& text,
                                         std::string& file_name, std::string& problem)>;

// Called with each module-level item as soon as it is read, in source order
// (the item is the last of module.items). For a procedure, the sink is the
// last to see its statements: the parser drops them when it returns, so that
// memory holds one procedure's tree at a time.
using ItemSink = std::function<void(ModuleSyntax& module, const ModuleItem& item)>;

struct ParseSettings {
  // Files of well-formed UTF-8 are read as UTF-8 (else byte for byte).
  bool detect_utf8 = true;
  // When set, gets the name of each INCLUDE file read, once.
  std::vector<std::string>* dependencies = nullptr;
};

// Parses a whole module; errors go to `diagnostics` (file 0 must be the main
// file). The tree is complete enough to check even after errors.
ModuleSyntax parse_module(std::string text, SourceForm form, const OpSourceTable& table,
                          Diagnostics& diagnostics, const IncludeLoader& loader, const ItemSink& sink,
                          const ParseSettings& settings = {});

}  // namespace kestren::tran
