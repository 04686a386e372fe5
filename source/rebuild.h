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
#include "source/names.h"

namespace kestren {

// How a procedure's code is written: structured (IF, WHILE, DO, ELSE,
// BREAK, CONTINUE as a person writes them); plain (one IF ... ENDIF for each
// forward conditional jump, one DO ... UNTIL for each backward one, GOTO for
// the other jumps: no structure guessed); or as REM lines holding the
// listing of all of it.
enum class CodeForm : uint8_t { Structured, Plain, Listing };

struct SourceOptions {
  // Folders searched for OPX headers (*.oxh): a header whose DECLARE OPX
  // names an OPX of the module (name and UID) gives its procedures' names
  // and signatures, and the source INCLUDEs it.
  std::vector<std::string> include_dirs;
  // Line ends "\r\n" instead of "\n".
  bool crlf = false;
  // The text as the module's code page 1252 bytes (for kestren-tran
  // --charset=cp1252); by default UTF-8, each byte as its character.
  bool cp1252 = false;
  // The name for APP ... ENDA of an .app (the module keeps only the UID):
  // normally the file name without its extension.
  std::string app_name = "App";
  // The bytes of the file the module was read from, when there are any to
  // compare: what the records do not hold (the header tables' size words,
  // end markers, bytes after the end) is checked against them.
  std::span<const uint8_t> file;
  // The form of each procedure's code, by module index; Structured for the
  // procedures past its end.
  std::vector<CodeForm> forms;
  // For tests only: the index of a procedure whose first IF the structurer
  // mis-nests (source/structure.h, misnest_first_if), -1 for none.
  int misnest_if_in = -1;
  // New names for made-up ones (parameters, locals, labels, OPX procedures,
  // constants); see NameBook in source/names.h. Not owned.
  const rebuild::Renaming* renaming = nullptr;
  // The natural layout: a statement a line, a blank line between
  // procedures, no PROC kept on its recorded line. The source then gives
  // the module back but for the procedure table's line numbers (a note,
  // status 3).
  bool free_layout = false;
};

// What was written for one procedure, for comparing its translation with it.
struct WrittenProcedure {
  CodeForm form = CodeForm::Structured;
  // Code written as REM lines, [from, to) code offsets in order: no source
  // gives it, and a translation of the source leaves it out.
  std::vector<std::pair<uint16_t, uint16_t>> rem;
  // TRAP bytes placed first by another translator: (its offset, the offset
  // of the statement's opcode, before which a translation places it).
  std::vector<std::pair<uint16_t, uint16_t>> moved_traps;
  bool foreign_depth = false;   // the header's depth is the other translator's count
  bool header_problem = false;  // a header field no translation writes
  bool has_problem = false;     // the report has a problem for this procedure
  // Structured, and the structurer left jumps it could not place (as REM
  // lines): the plain form may express them.
  bool unstructured = false;
};

// Why a procedure's source does not give back its bytes: code that could
// not be written as OPL source (written as REM lines with the listing of its
// instructions), or a header field that no translation of the code writes
// (a stack depth, frame or name the code and declarations do not give).
struct SourceProblem {
  std::string procedure;
  uint16_t offset = 0;  // code offset, when at_code
  std::string reason;
  bool at_code = true;  // false: a header field, no code offset
};

struct SourceReport {
  std::vector<SourceProblem> problems;  // at most one per procedure
  // Differences that only another translator's two habits explain (a TRAP
  // byte placed first, before the statement's arguments; a stack depth its
  // count gives above the ER5 translator's), one per difference, with no
  // code offset for a header's depth: the source is whole and gives the
  // module back except for these (kestren-src's status 3).
  std::vector<SourceProblem> foreign;
  // What was written for each procedure, in module order.
  std::vector<WrittenProcedure> written;
  // Fields of the module's headers and layout that no translation writes
  // (a translator version, a UID, the checksum, a path the -p option cannot
  // give, ...): the source is whole, but it does not give back these bytes.
  std::vector<std::string> module_problems;
  // Each statement of the source that stands for code, with its place in
  // the text and its code (REM lines: the instructions they list).
  std::vector<StatementSpan> statements;
  // Every made-up name, in the order the source first has it.
  std::vector<rebuild::MadeUpName> made_up;
  // What is wrong with the renaming: "LINE: message", in line order. The
  // source then keeps the made-up names of those lines.
  std::vector<std::string> renaming_errors;
  // Module-wide differences that the options asked for (the line numbers
  // of a free layout): status 3, as the foreign ones.
  std::vector<std::string> notes;
  bool complete() const { return problems.empty() && module_problems.empty(); }
  // kestren-src's exit status: 0 whole and exact, 3 whole but for the
  // foreign differences and the notes, 2 something no source gives.
  int status() const { return !complete() ? 2 : foreign.empty() && notes.empty() ? 0 : 3; }
};

// How the procedures' code is decoded: the instructions of procedure i (in
// module order), and the listing lines of its instructions at code offsets
// [from, to) for the REM lines. Each is asked once or twice per procedure.
struct CodeDecoder {
  std::function<std::vector<Instruction>(size_t procedure)> decode;
  std::function<std::vector<std::string>(size_t procedure, uint32_t from, uint32_t to)> listing;
};

// The decoder of `module`'s code with the opcode table built into the
// program (it refers to `module`, which must outlive it).
CodeDecoder builtin_decoder(const Module& module);

// Rebuilds the source of a module, its code decoded with the opcode table
// built into the program.
std::string rebuild_source(const Module& module, const SourceOptions& options, SourceReport& report);

// The same with the code decoded by `decoder`.
std::string rebuild_source(const Module& module, const CodeDecoder& decoder, const SourceOptions& options,
                           SourceReport& report);

// The lines kestren-src writes on standard error for a report (no line
// ends), the module named `name`: one per module field, then one per
// procedure, the notes, then one per difference of another translator's.
std::vector<std::string> report_lines(const std::string& name, const SourceReport& report);

}  // namespace kestren
