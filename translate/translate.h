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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/module.h"
#include "objfile/target.h"
#include "procedure/statement_span.h"

namespace kestren {

struct TranslateOptions {
  // The source file's name as given: in messages, and the folder searched
  // first for INCLUDE files.
  std::string file_name;
  // Further folders for INCLUDE files, searched in order after the source's
  // own folder; names are compared without regard to case.
  std::vector<std::string> include_dirs;
  // The source path recorded in the module; empty: file_name, unless
  // path_from_file_name is false (a source read from standard input), when
  // the module records an empty path.
  std::string recorded_path;
  bool path_from_file_name = true;
  // How the bytes of each file are read. Detect: a file that is well-formed
  // UTF-8 (after an optional byte order mark, skipped) is UTF-8 and its
  // characters become code page 1252 bytes; any other file is taken byte
  // for byte. Cp1252: every file byte for byte.
  enum class Charset : uint8_t { Detect, Cp1252 };
  Charset charset = Charset::Detect;
  // Errors reported before the translation stops (0: all).
  size_t max_errors = 20;
  // Warnings switched on or off by name (see translate/diagnostics.h for
  // the names and defaults); no_warnings: none; warnings_are_errors: each
  // warning given is an error (the module is not written).
  std::map<std::string, bool> warnings;
  bool no_warnings = false;
  bool warnings_are_errors = false;
  // The translator whose module is written (objfile/target.h): its layout,
  // versions and rows. Series 3 targets have no OPX table and no APP.
  const Target* target = &er5_target;
  // Replaces the search on disk (tests, fuzzing): given the name written in
  // the INCLUDE statement, fills the file's bytes (text, or a device program
  // file) and the name for messages, or returns false when there is no such
  // file.
  std::function<bool(const std::string& name, std::string& text, std::string& file_name)> include;
};

// A message about the source, for the command line to show: the place, the
// text, the source line it points into (code page 1252 bytes, without its
// line end) and the notes that explain it.
struct SourceMessage {
  struct Note {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string message;
    std::string source_line;
    bool quoted = true;  // shown with its place and line (not an INCLUDE chain's note)
  };
  std::string severity;  // "error" or "warning"
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string message;
  std::string warning;  // the -W name of a warning (also of one made an error by -Werror)
  std::string source_line;
  std::vector<Note> notes;
};

struct TranslateResult {
  std::vector<uint8_t> module;      // empty when there are errors
  Module records;                   // the module as records (positions as laid out)
  std::vector<std::string> errors;  // "FILE:LINE:COLUMN: message", in order
  // "FILE:LINE:COLUMN: warning: message": what translates but will fail
  // when it runs (they never change the module)
  std::vector<std::string> warnings;
  // Every error and warning with its notes and source line: errors first.
  std::vector<SourceMessage> messages;
  // The INCLUDE files read, as opened, in the order they were first read.
  std::vector<std::string> dependencies;
  bool application = false;  // the source begins with APP ... ENDA
  // Each statement of the source file (not of its INCLUDE files) that
  // writes code, with its place and its code; none when there are errors.
  std::vector<StatementSpan> statements;
  bool ok() const { return errors.empty(); }
};

// `source` is the file's bytes: source text (UTF-8 or 8-bit, see Charset;
// lines ended by \n or \r\n, an optional final \x1a), or a program file of
// the device's editor, read as its text (code page 1252 whatever Charset
// says; progfile/program_text.h). A damaged device program file gives the
// one error "FILE: a damaged device program file: WHAT".
TranslateResult translate(std::string_view source, const TranslateOptions& options);

}  // namespace kestren
