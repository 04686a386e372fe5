// The OPL source of a module, rebuilt from its records: the entry point of
// kestren-src.
//
// The source is written so that translating it again, with the path the
// module records, gives the module back byte for byte: literals spelled to
// re-lex to the same constants, the translator's conversions left for it to
// insert again, EXTERNAL declarations where calls show the source had one,
// every PROC on the line the module records. What the module does not keep
// (names of locals, parameters and labels, comments, layout) is made up.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "procedure/statement_span.h"

namespace kestren {

struct SourceOptions {
  // Folders searched for OPX headers (*.oxh): a header whose DECLARE OPX
  // names an OPX of the module (name and UID) gives its procedures' names
  // and signatures, and the source INCLUDEs it.
  std::vector<std::string> include_dirs;
  // Line ends "\r\n" instead of "\n".
  bool crlf = false;
  // The name for APP ... ENDA of an .app (the module keeps only the UID):
  // normally the file name without its extension.
  std::string app_name = "App";
  // The bytes of the file the module was read from, when there are any to
  // compare: what the records do not hold (the header tables' size words,
  // end markers, bytes after the end) is checked against them.
  std::span<const uint8_t> file;
};

// Why a procedure's source does not give back its bytes: code that could
// not be written as OPL source (written as REM lines with the listing of its
// instructions), or a header field that no translation of the code writes
// (a stack depth, frame or name the code and declarations do not give).
struct SourceProblem {
  std::string procedure;
  uint16_t offset = 0;   // code offset, when at_code
  std::string reason;
  bool at_code = true;   // false: a header field, no code offset
};

struct SourceReport {
  std::vector<SourceProblem> problems;  // at most one per procedure
  // Differences that only another translator's two habits explain (a TRAP
  // byte placed first, before the statement's arguments; a stack depth its
  // count gives above the ER5 translator's), one per difference, with no
  // code offset for a header's depth: the source is whole and gives the
  // module back except for these (kestren-src's status 3).
  std::vector<SourceProblem> foreign;
  // Fields of the module's headers and layout that no translation writes
  // (a translator version, a UID, the checksum, a path the -p option cannot
  // give, ...): the source is whole, but it does not give back these bytes.
  std::vector<std::string> module_problems;
  // Each statement of the source that stands for code, with its place in
  // the text and its code (REM lines: the instructions they list).
  std::vector<StatementSpan> statements;
  bool complete() const { return problems.empty() && module_problems.empty(); }
  // kestren-src's exit status: 0 whole and exact, 3 whole but for the
  // foreign differences, 2 something no source gives.
  int status() const { return !complete() ? 2 : foreign.empty() ? 0 : 3; }
};

// How the procedures' code is decoded: the instructions of procedure i (in
// module order), and the listing lines of its instructions at code offsets
// [from, to) for the REM lines. Each is asked once or twice per procedure.
struct CodeDecoder {
  std::function<std::vector<Instruction>(size_t procedure)> decode;
  std::function<std::vector<std::string>(size_t procedure, uint32_t from, uint32_t to)> listing;
};

// Rebuilds the source of a module, its code decoded with the opcode table
// built into the program.
std::string rebuild_source(const Module& module, const SourceOptions& options, SourceReport& report);

// The same with the code decoded by `decoder`.
std::string rebuild_source(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                           SourceReport& report);

// The lines kestren-src writes on standard error for a report (no line
// ends), the module named `name`: one per module field, then one per
// procedure, then one per difference of another translator's.
std::vector<std::string> report_lines(const std::string& name, const SourceReport& report);

}  // namespace kestren
