// Translating OPL source into a module: the entry point of the translator,
// used by the kestren-tran driver, the tests and the fuzz target.
//
// The pipeline, one file each: the lexer (lexer.h) and the parser
// (parser.h) build the syntax tree (syntax.h), INCLUDE files read in place;
// the checker (checker.h) resolves names, types, conversions and call
// signatures; the code generator (codegen.h) lays out each procedure's frame,
// writes its QCode and counts its stack; the module writer
// (objfile/module_writer.h) lays the records out as bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/module.h"
#include "procedure/statement_span.h"

namespace kestren {

struct TranslateOptions {
  // The source file's name as given: in messages, and the folder searched
  // first for INCLUDE files.
  std::string file_name;
  // Further folders for INCLUDE files, searched in order after the source's
  // own folder; names are compared without regard to case.
  std::vector<std::string> include_dirs;
  // The source path recorded in the module; empty: file_name.
  std::string recorded_path;
  // Replaces the search on disk (tests, fuzzing): given the name written in
  // the INCLUDE statement, fills the text and the name for messages, or
  // returns false when there is no such file.
  std::function<bool(const std::string& name, std::string& text, std::string& file_name)> include;
};

struct TranslateResult {
  std::vector<uint8_t> module;      // empty when there are errors
  Module records;                   // the module as records (positions as laid out)
  std::vector<std::string> errors;  // "FILE:LINE:COLUMN: message", in order
  // "FILE:LINE:COLUMN: warning: message": what translates but will fail
  // when it runs (they never change the module)
  std::vector<std::string> warnings;
  bool application = false;         // the source begins with APP ... ENDA
  // Each statement of the source file (not of its INCLUDE files) that
  // writes code, with its place and its code; none when there are errors.
  std::vector<StatementSpan> statements;
  bool ok() const { return errors.empty(); }
};

// Source text: 8-bit, lines ended by \n or \r\n, an optional final \x1a.
TranslateResult translate(std::string_view source, const TranslateOptions& options);

}  // namespace kestren
