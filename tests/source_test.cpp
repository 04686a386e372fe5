// kestren-src's rebuilder in process: each statement form from a module the
// module builder makes, with the source expected; that source translated
// again gives the same procedure (code, frame, declarations); damaged code
// comes out as REM lines with one problem for its procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/module_builder.h"
#include "module_difference.h"
#include "objfile/module_writer.h"
#include "objfile/uid_checksum.h"
#include "optable/builtin_tables.h"
#include "procedure/stack_depth.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

using fixture::hex;

// One case: MAIN's code and frame, the statements expected between its
// PROC and ENDP lines (declarations first, one a line, without the
// indentation), and what the module level gets before it.
struct Case {
  const char* name;
  const char* code;
  const char* body;
  uint16_t frame = 0x12;
  std::vector<std::pair<uint16_t, uint8_t>> strings = {};
  std::vector<std::pair<uint16_t, uint16_t>> arrays = {};
  std::vector<fixture::Procedure::Call> calls = {};
  const char* before = "";  // module-level statements
  std::string procedure = "MAIN";
  std::vector<uint8_t> parameters = {};  // as stored: last parameter first
  // What the procedure declares with GLOBAL. These go to the fixture's declarations, while
  // externals below goes to the fixture's globals: the two structures use the word for opposite
  // things.
  std::vector<fixture::Procedure::Declaration> globals = {};
  std::vector<fixture::Procedure::GlobalRef> externals = {};
  std::vector<fixture::Opx> opx = {};
  // The header's stack depth where the code calls OPX procedures (the
  // depth of the others is the translator's count of their code).
  uint16_t depth = 0;
};
NAMED_CASES(Case)

// The stack depth the translator records for this code (0 when the code
// does not replay: damaged code, OPX calls).
uint16_t translator_depth(const fixture::Procedure& p) {
  static const kestren::OpTable table = kestren::table_from_text(kestren::builtin_oplcmd_tab());
  kestren::Procedure records;
  for (const fixture::Procedure::Declaration& g : p.declarations)
    records.globals.push_back({g.name, g.type, g.offset});
  for (const fixture::Procedure::Call& c : p.calls) records.calls.push_back({c.name, c.parameters});
  kestren::StackDepth replay = kestren::translator_stack_depth(records, kestren::decode_code(p.code, table));
  return replay.complete() ? static_cast<uint16_t>(replay.max_depth) : 0;
}

// A procedure with its code and frame size, and the stack depth its code
// gives.
fixture::Procedure procedure(const char* name, uint16_t line, const char* code, uint16_t frame) {
  fixture::Procedure p;
  p.name = name;
  p.line = line;
  p.code = hex(code);
  p.stack_size = frame;
  // Comes after the code is set, because the depth is counted from it. The tables are still empty
  // here: a test that adds calls or declarations afterwards keeps the depth counted without them.
  p.local_stack = translator_depth(p);
  return p;
}

// Turns a case into a module of one procedure. The case's texts are not used here except for
// counting the lines of `before`, so the expected source cannot influence the code that is
// rebuilt.
fixture::Module module_of(const Case& c) {
  fixture::Module m;
  fixture::Procedure p;
  p.name = c.procedure;
  // On the line after the module-level statements expected before it.
  p.line = static_cast<uint16_t>(std::count(c.before, c.before + std::strlen(c.before), '\n'));
  p.stack_size = c.frame;
  p.code = hex(c.code);
  p.strings = c.strings;
  p.arrays = c.arrays;
  p.calls = c.calls;
  p.parameters = c.parameters;
  p.declarations = c.globals;
  p.globals = c.externals;
  // Must follow the code, calls and declarations, which translator_depth reads. An OPX call does
  // not replay, so those cases bring their own number.
  p.local_stack = c.opx.empty() ? translator_depth(p) : c.depth;
  m.procedures.push_back(p);
  // Left unset for an empty list: a module with an OPX table that has no entries is itself a
  // reported problem.
  if (!c.opx.empty()) m.opx = c.opx;
  return m;
}

// The module as kestren-src reads it from the file a translator would
// write for this description.
kestren::Module as_read(const fixture::Module& m) {
  std::vector<uint8_t> bytes = kestren::write_module(m.records());
  return kestren::read_module(std::span<const uint8_t>(bytes), "case.opo");
}

// The report's problems as the program prints them, for failure messages.
std::string problems(const kestren::SourceReport& report) {
  std::string text;
  for (const std::string& m : report.module_problems) text += m + "\n";
  for (const kestren::SourceProblem& p : report.problems)
    text += p.procedure + "@" + std::to_string(p.offset) + ": " + p.reason + "\n";
  return text;
}

// The text without indentation and blank lines.
std::string plain(const std::string& source) {
  std::istringstream in(source);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // Tabs are the only indentation removed. A line of nothing but tabs counts as blank and goes,
    // while leading spaces would stay and make the comparison fail.
    size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos) continue;
    out += line.substr(start) + "\n";
  }
  return out;
}

std::string expected_text(const Case& c) {
  std::string text = c.before;
  std::string proc = "PROC " + c.procedure + ":";
  if (!c.parameters.empty()) {
    proc += "(";
    for (size_t k = 0; k < c.parameters.size(); ++k) {
      static const char* const suffixes[] = {"%", "&", "", "$"};
      proc +=
          (k ? ",p" : "p") + std::to_string(k + 1) + suffixes[c.parameters[c.parameters.size() - 1 - k] & 3];
    }
    proc += ")";
  }
  return text + proc + "\n" + c.body + (*c.body ? "\n" : "") + "ENDP\n";
}

// Holds no state. The one test body below runs for the rows of every table instantiated on it,
// from Expressions to Declarations, so a new statement form needs just a new row.
class Statements : public testing::TestWithParam<Case> {};

TEST_P(Statements, RoundTrip) {
  const Case& c = GetParam();
  kestren::Module module = as_read(module_of(c));
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(module, {}, report);
  EXPECT_TRUE(report.complete()) << problems(report);
  EXPECT_EQ(expected_text(c), plain(source));

  kestren::TranslateOptions options;
  options.file_name = "case.opl";
  kestren::TranslateResult translated = kestren::translate(source, options);
  ASSERT_TRUE(translated.ok()) << (translated.errors.empty() ? "" : translated.errors[0]) << "\n" << source;
  ASSERT_EQ(translated.records.procedures.size(), 1u);
  EXPECT_EQ(fixture::procedure_difference(module.procedures[0], translated.records.procedures[0]), "")
      << source;
}

// Integer local at 0x12 (frame 0x14); float 0x12, integer 0x1a, long 0x1c
// (frame 0x20).
const Case kExpressions[] = {
    {"assignment", "04 12 00 4F 05 84 76", "LOCAL l12%\nl12%=5", 0x14},
    {"brackets_needed", "04 12 00 4F 01 4F 02 48 4F 03 50 84 76", "LOCAL l12%\nl12%=(1+2)*3", 0x14},
    {"no_needless_brackets", "04 12 00 4F 01 4F 02 4F 03 50 48 84 76", "LOCAL l12%\nl12%=1+2*3", 0x14},
    {"left_associative", "04 12 00 4F 01 4F 02 4F 03 4C 4C 84 76", "LOCAL l12%\nl12%=1-(2-3)", 0x14},
    {"power_right_assoc", "04 12 00 4F 02 4F 03 4F 02 58 58 84 76", "LOCAL l12%\nl12%=2**3**2", 0x14},
    {"power_bracketed_left", "04 12 00 4F 02 4F 03 58 4F 02 58 84 76", "LOCAL l12%\nl12%=(2**3)**2", 0x14},
    {"unary_minus", "04 12 00 00 12 00 68 4F 02 50 84 76", "LOCAL l12%\nl12%=-l12%*2", 0x14},
    {"double_minus", "04 12 00 4F 01 68 68 84 76", "LOCAL l12%\nl12%=-(-1)", 0x14},
    {"not_above_equal", "04 12 00 00 12 00 64 4F 01 40 84 76", "LOCAL l12%\nl12%=NOT l12%=1", 0x14},
    {"not_of_a_comparison", "04 12 00 00 12 00 4F 01 40 64 84 76", "LOCAL l12%\nl12%=NOT (l12%=1)", 0x14},
    {"and_or_one_level", "04 12 00 4F 01 4F 02 60 4F 03 5C 84 76", "LOCAL l12%\nl12%=(1 OR 2) AND 3", 0x14},
    {"and_or_bracketed", "04 12 00 4F 01 4F 02 4F 03 5C 60 84 76", "LOCAL l12%\nl12%=1 OR (2 AND 3)", 0x14},
    {"comparisons_chain", "04 12 00 4F 01 4F 02 30 4F 03 30 84 76", "LOCAL l12%\nl12%=1<2<3", 0x14},
    {"conversion_on_assign", "06 12 00 00 1A 00 7C 86 76", "LOCAL l12,l1A%,l1C&\nl12=l1A%", 0x20},
    {"widening_in_operator", "05 1C 00 00 1A 00 7B 01 1C 00 49 85 76", "LOCAL l12,l1A%,l1C&\nl1C&=l1A%+l1C&",
     0x20},
    {"narrowing_on_assign", "04 1A 00 02 12 00 79 84 76", "LOCAL l12,l1A%,l1C&\nl1A%=l12", 0x20},
    {"explicit_conversion", "05 1C 00 02 12 00 57 42 85 76", "LOCAL l12,l1A%,l1C&\nl1C&=INT(l12)", 0x20},
    {"percent_operator", "02 12 00 02 1A 00 6E 8A 92 76", "LOCAL l12,l1A\nPRINT l12+l1A %", 0x22},
};
// The code is postfix, so brackets exist just as an order of opcodes. "4F 01 4F 02 48 4F 03 50"
// pushes 1 and 2, adds, pushes 3 and multiplies: (1+2)*3. Without the brackets the 48 would come
// after the 50. The rows in pairs pin both sides of each precedence rule: brackets appear where
// the order needs them and nowhere else.
INSTANTIATE_TEST_SUITE_P(Expressions, Statements, testing::ValuesIn(kExpressions), fixture::case_name<Case>);

const Case kLiterals[] = {
    {"integers", "28 E8 03 88 4F FB 88 92 76", "PRINT 1000;$FFFB"},
    {"longs", "63 08 04 89 29 A0 86 01 00 89 29 68 01 00 10 89 5F FF 89 92 76",
     "PRINT &408;100000;&10000168;&FFFFFFFF"},
    {"floats",
     "2A 00 00 00 00 00 00 00 40 8A 2A 00 00 00 00 00 00 E0 3F 8A 2A 40 8C B5 78 1D AF 15 44 8A 92 76",
     "PRINT 2.0;0.5;1E20"},
    {"string_with_a_quote", "2B 03 61 22 62 8B 92 76", "PRINT \"a\"\"b\""},
    {"string_with_a_cr", "2B 03 61 0D 62 8B 92 76", "PRINT \"a\rb\""},
    {"negative_float_const",
     "2A 00 00 00 00 00 00 F8 BF 8A 92 76",
     "PRINT neg1",
     0x12,
     {},
     {},
     {},
     "CONST neg1=-1.5\n"},
};
INSTANTIATE_TEST_SUITE_P(Literals, Statements, testing::ValuesIn(kLiterals), fixture::case_name<Case>);

const Case kPrint[] = {
    {"separators", "4F 01 88 4F 02 88 90 4F 03 88 92 76", "PRINT 1;2,3"},
    {"trailing_separators", "4F 01 88 90 57 0A 80 4F 02 88 57 0A 80 76", "PRINT 1,\nGET\nPRINT 2;\nGET"},
    {"bare_print_and_lprint", "92 2B 01 61 8F 93 76", "PRINT\nLPRINT \"a\""},
    {"gprint", "2B 01 61 D7 D8 4F 01 D4 76", "gPRINT \"a\",1"},
    {"input_and_edit",
     "04 12 00 94 07 15 00 C2 76",
     "LOCAL l12%,l15$(10)\nINPUT l12%\nEDIT l15$",
     0x20,
     {{0x14, 10}}},
    {"trap", "04 12 00 BC 94 76", "LOCAL l12%\nTRAP INPUT l12%", 0x14},
    {"trap_with_arguments", "4F 00 BC B8 BC A1 76", "TRAP RAISE 0\nTRAP CLOSE"},
};
INSTANTIATE_TEST_SUITE_P(Print, Statements, testing::ValuesIn(kPrint), fixture::case_name<Case>);

const Case kKeywords[] = {
    {"optional_args_counted", "4F 00 F4 01 4F 01 4F 02 4F 03 F4 03 76", "gBORDER 0\ngBORDER 1,2,3"},
    {"on_and_off", "A6 00 E3 FF E3 00 F0 00 F5 01 76",
     "CURSOR OFF\ngUPDATE\ngUPDATE OFF\nBUSY OFF\ngCLOCK ON"},
    {"arg_conversions_dropped", "4F 01 7B CA 4F 05 28 2C 01 A0 76", "gFONT 1\nBEEP 5,300"},
    {"no_arguments", "A2 D1 76", "CLS\ngCLS"},
    {"functions", "04 12 00 57 0A 84 4F 41 57 C0 8B 92 2B 01 61 57 38 01 80 76",
     "LOCAL l12%\nl12%=GET\nPRINT CHR$(%A)\nALERT(\"a\")", 0x14},
    {"array_by_reference",
     "4F 01 15 14 00 57 00 FF 22 76",
     "LOCAL l14&(4)\nGETEVENT32 l14&()",
     0x24,
     {},
     {{0x12, 4}}},
    {"address_by_hash", "01 12 00 FF 22 76", "LOCAL l12&\nGETEVENT32 #l12&", 0x16},
    {"max_of_an_array",
     "4F 01 16 14 00 4F 03 57 93 00 8A 92 76",
     "LOCAL l14(3)\nPRINT MAX(l14(),3)",
     0x2C,
     {},
     {{0x12, 3}}},
    {"max_of_a_list", "4F 01 7C 4F 02 7C 57 93 02 8A 92 76", "PRINT MAX(1,2)"},
    {"dialog",
     "2B 01 74 EC 01 04 12 00 2B 01 70 2B 03 61 2C 62 ED 01 07 15 00 2B 01 66 4F 00 5F 00 5F 00 5F 00 ED 09 "
     "2B 02 4F 4B 4F 0D ED 0A 01 57 37 80 76",
     "LOCAL l12%,l15$(20)\ndINIT \"t\"\ndCHOICE l12%,\"p\",\"a,b\"\ndFILE l15$,\"f\",0\ndBUTTONS "
     "\"OK\",13\nDIALOG",
     0x2A,
     {{0x14, 20}}},
    {"menu", "EA 2B 04 46 69 6C 65 2B 03 4E 65 77 4F 6E EB 01 04 12 00 57 36 84 76",
     "LOCAL l12%\nmINIT\nmCARD \"File\",\"New\",%n\nl12%=MENU", 0x14},
    {"database",
     "2B 01 66 A5 00 00 02 4E 25 03 02 53 24 FF BE 01 2B 02 4E 25 24 00 4F 01 84 2B 02 53 24 23 00 8B 92 76",
     "CREATE \"f\",A,N%,S$\nUSE B\nA.N%=1\nPRINT A.S$"},
};
INSTANTIATE_TEST_SUITE_P(Keywords, Statements, testing::ValuesIn(kKeywords), fixture::case_name<Case>);

const Case kCalls[] = {
    {"procedure_call", "4F 05 4F 00 53 12 00 80 76", "FOO%:(5)", 0x18, {}, {}, {{"FOO%", 1}}},
    {"call_result_used",
     "04 18 00 4F 05 4F 00 53 12 00 84 76",
     "LOCAL l18%\nl18%=FOO%:(5)",
     0x1A,
     {},
     {},
     {{"FOO%", 1}}},
    {"external_by_a_conversion",
     "4F 05 7B 4F 01 53 12 00 82 76",
     "BAR:(5)",
     0x17,
     {},
     {},
     {{"BAR", 1}},
     "EXTERNAL BAR:(p1&)\n"},
    {"call_by_name", "2B 03 46 4F 4F 4F 05 4F 00 6B 01 25 80 76", "@%(\"FOO\"):(5)"},
    {"opx",
     "4F 01 7B 4F 03 7B FF 18 00 29 00 7D C0",
     "RETURN system_41&:(1,3)",
     0x12,
     {},
     {},
     {},
     "DECLARE OPX SYSTEM,&1000025C,$101\nsystem_41&:(p1&,p2&) : 41\nEND DECLARE\n",
     "MAIN",
     {},
     {},
     {},
     {{"SYSTEM", 0x1000025C, 0x101}},
     8},
    // Two procedures of unknown arity in one statement: the first takes
    // what was pushed before it.
    {"opx_args_from_the_stack",
     "4F 01 7B 4F 02 7B FF 18 00 19 00 FF 18 00 11 00 49 89 92 76",
     "PRINT date_25&:(1,2)+date_17&:",
     0x12,
     {},
     {},
     {},
     "DECLARE OPX DATE,&1000025A,$101\ndate_17&: : 17\ndate_25&:(p1&,p2&) : 25\nEND DECLARE\n",
     "MAIN",
     {},
     {},
     {},
     {{"DATE", 0x1000025A, 0x101}},
     8},
    // An untyped result passed straight on: both the long an unknown
    // argument is declared as.
    {"opx_result_as_opx_arg",
     "FF 18 00 11 00 FF 18 00 19 00 89 92 76",
     "PRINT date_25&:(date_17&:)",
     0x12,
     {},
     {},
     {},
     "DECLARE OPX DATE,&1000025A,$101\ndate_17&: : 17\ndate_25&:(p1&) : 25\nEND DECLARE\n",
     "MAIN",
     {},
     {},
     {},
     {{"DATE", 0x1000025A, 0x101}},
     4},
};
INSTANTIATE_TEST_SUITE_P(Calls, Statements, testing::ValuesIn(kCalls), fixture::case_name<Case>);

const Case kControl[] = {
    {"if_elseif_else",
     "00 12 00 4F 01 40 5B 0B 00 2B 01 61 8B 92 BF 19 00 00 12 00 4F 02 40 5B 0B 00 2B 01 62 8B 92 BF 08 00 "
     "2B 01 63 8B 92 76",
     "LOCAL l12%\nIF l12%=1\nPRINT \"a\"\nELSEIF l12%=2\nPRINT \"b\"\nELSE\nPRINT \"c\"\nENDIF", 0x14},
    // A body that is only the jump to ENDIF is empty before an ELSE, where
    // it is no loop's BREAK or CONTINUE.
    {"empty_body_before_else", "00 12 00 5B 06 00 BF 04 00 92 76", "LOCAL l12%\nIF l12%\nELSE\nPRINT\nENDIF",
     0x14},
    {"empty_bodies", "00 12 00 5B 06 00 BF 03 00 76", "LOCAL l12%\nIF l12%\nELSE\nENDIF", 0x14},
    {"while", "00 12 00 5B 0C 00 04 12 00 4F 00 84 BF F4 FF 76", "LOCAL l12%\nWHILE l12%\nl12%=0\nENDWH",
     0x14},
    {"do_until_break_continue", "00 12 00 5B 06 00 BF 11 00 00 12 00 5B 06 00 BF 03 00 4F 01 5B EC FF 76",
     "LOCAL l12%\nDO\nIF l12%\nBREAK\nENDIF\nIF l12%\nCONTINUE\nENDIF\nUNTIL 1", 0x14},
    {"goto_and_labels", "BF 04 00 92 92 BF FF FF 76", "GOTO lbl4\nPRINT\nlbl4::\nPRINT\nGOTO lbl4"},
    {"vector", "00 12 00 AB 02 00 08 00 09 00 92 92 76",
     "LOCAL l12%\nVECTOR l12%\nlbl11,lbl12\nENDV\nPRINT\nlbl11::\nPRINT\nlbl12::", 0x14},
    {"onerr", "B1 03 00 B1 00 00 76", "ONERR lbl3\nlbl3::\nONERR OFF"},
    {"long_float_conditions",
     "01 12 00 5F 00 45 5B 04 00 92 02 16 00 2A 00 00 00 00 00 00 00 00 46 5B 04 00 92 76",
     "LOCAL l12&,l16\nIF l12&\nPRINT\nENDIF\nIF l16\nPRINT\nENDIF", 0x1E},
    {"return_in_the_middle", "00 12 00 5B 04 00 76 76", "LOCAL l12%\nIF l12%\nRETURN\nENDIF", 0x14},
    {"return_after_return", "4F 01 C0 74", "RETURN 1\nRETURN", 0x12, {}, {}, {}, "", "FN%"},
};
INSTANTIATE_TEST_SUITE_P(Control, Statements, testing::ValuesIn(kControl), fixture::case_name<Case>);

const Case kDeclarations[] = {
    // GLOBAL N%, S$(10), A%(3) from 0x24, then an unused string and an integer.
    {"globals_and_locals",
     "04 41 00 00 24 00 84 76",
     "GLOBAL N%,S$(10),A%(3)\nLOCAL l3B$(5),l41%\nl41%=N%",
     0x43,
     {{0x26, 10}, {0x3A, 5}},
     {{0x32, 3}},
     {},
     "",
     "MAIN",
     {},
     {{"N%", 0, 0x24}, {"S$", 3, 0x27}, {"A%", 0x80, 0x34}}},
    {"parameters_in_source_order",
     "0B 14 00 8B 08 12 00 88 92 76",
     "PRINT p2$;p1%",
     0x16,
     {},
     {},
     {},
     "",
     "FN",
     {3, 0}},
    {"externals", "08 12 00 88 92 76", "PRINT X%", 0x14, {}, {}, {}, "", "MAIN", {}, {}, {{"X%", 0}}},
    {"unused_locals_in_gaps", "04 1C 00 4F 01 84 76", "LOCAL l12,l1A%,l1C%\nl1C%=1", 0x1E},
};
INSTANTIATE_TEST_SUITE_P(Decls, Statements, testing::ValuesIn(kDeclarations), fixture::case_name<Case>);

// Every keyword statement, dialog item and function of the shipped table in
// every argument shape its template allows, with variables, with constants
// of another type (conversions the translator adds) and with expressions as
// arguments, a function also assigned and printed: translated, rebuilt and
// translated again, the same module.
TEST(EveryForm, TranslatedRebuiltAndTranslatedAgain) {
  using kestren::ArgMode;
  using kestren::ArgType;
  using kestren::Form;
  // LOCAL i%,l&,f,s$(10),ai%(3),al&(3),af(3),as$(3,10).
  auto argument = [](const kestren::Argument& a, int style) -> std::string {
    static const char* const simple[] = {"i%", "l&", "f", "s$"};
    static const char* const arrays[] = {"ai%()", "al&()", "af()", "as$()"};
    static const char* const other[] = {"70000", "2.5", "3", "\"x\""};  // another numeric type
    static const char* const expressions[] = {"i%+1", "l&*2", "f/2", "s$+\"a\""};
    int type = a.type == ArgType::Long                                     ? 1
               : a.type == ArgType::Float || a.type == ArgType::AnyNumeric ? 2
               : a.type == ArgType::String                                 ? 3
                                                                           : 0;
    if (a.mode == ArgMode::Unsigned) type = 1;
    if (a.array) return arrays[type];
    if (a.mode != ArgMode::Value && a.mode != ArgMode::Unsigned) return simple[type];
    return style == 0 ? simple[type] : style == 1 ? other[type] : expressions[type];
  };
  std::string failures;
  for (const kestren::OpSource& row : kestren::OpSourceTable::builtin().rows()) {
    if (row.form != Form::Statement && row.form != Form::Function && row.form != Form::DialogItem) continue;
    if (row.special != kestren::Special::None) continue;  // own syntax: the fixtures above
    std::vector<const kestren::Alternative*> alternatives;
    for (const kestren::Alternative& a : row.alternatives) alternatives.push_back(&a);
    if (alternatives.empty()) alternatives.push_back(nullptr);
    for (const kestren::Alternative* alternative : alternatives) {
      for (size_t n = 0; n <= 12; ++n) {
        std::optional<kestren::Shape> shape;
        if (alternative) shape = kestren::shape_for_arguments(*alternative, n);
        if (alternative ? !shape : n > 0) continue;
        for (int style = 0; style < 3; ++style) {
          std::string args(alternative ? alternative->word : "");
          if (shape) {
            for (const kestren::Argument* a : shape->arguments)
              args += (args.empty() ? "" : ",") + argument(*a, style);
          }
          std::string call(row.keyword);
          if (row.form == Form::Function) {
            call += args.empty() ? "" : "(" + args + ")";
          } else if (!args.empty()) {
            call += " " + args;
          }
          std::vector<std::string> uses = {call};
          if (row.form == Form::Function) {
            static const char* const targets[] = {"i%", "l&", "f", "s$"};
            uses.push_back(std::string(targets[static_cast<int>(row.type) & 3]) + "=" + call);
            uses.push_back("PRINT " + call);
          }
          for (const std::string& use : uses) {
            kestren::TranslateOptions options;
            options.file_name = "form.opl";
            kestren::TranslateResult first = kestren::translate(
                "PROC main:\n  LOCAL i%,l&,f,s$(10),ai%(3),al&(3),af(3),as$(3,10)\n  " + use + "\nENDP\n",
                options);
            if (!first.ok()) continue;  // a combination the language does not take
            kestren::SourceReport report;
            std::string source = kestren::rebuild_source(first.records, {}, report);
            kestren::TranslateResult again = kestren::translate(source, options);
            if (!report.complete() || !again.ok() || again.module != first.module)
              failures += use + "\n" + problems(report) + (again.ok() ? "" : again.errors[0] + "\n") + source;
          }
        }
      }
    }
  }
  EXPECT_EQ("", failures);
}

// The recorded PROC lines: blank lines where there is room, statements
// joined where there is not.
TEST(SourceLines, ProcLinesAsRecorded) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 2, "92 76", 0x12), procedure("SUB", 6, "92 BF 03 00 76", 0x12),
                  procedure("THIRD", 7, "76", 0x12)};
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(as_read(m), {}, report);
  EXPECT_EQ(
      "\n\nPROC MAIN:\n\tPRINT\nENDP\n\nPROC SUB: : PRINT : GOTO lbl4 : lbl4:: : ENDP\nPROC THIRD:\nENDP\n",
      source);
  EXPECT_TRUE(report.complete()) << problems(report);

  kestren::TranslateOptions options;
  options.file_name = "lines.opl";
  kestren::TranslateResult translated = kestren::translate(source, options);
  ASSERT_TRUE(translated.ok()) << translated.errors[0];
  ASSERT_EQ(translated.records.procedures.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.procedures[i].line, translated.records.procedures[i].line);
    EXPECT_EQ(m.procedures[i].code, translated.records.procedures[i].code);
  }
}

TEST(SourceLines, CrLfAndApp) {
  fixture::Module m;
  // 0x10000074 is the second UID of an .app, so the source opens with an APP block, and the next
  // UID becomes the number after the app's name.
  m.id1 = 0x10000074;
  m.id2 = 0x10005555;
  m.procedures = {procedure("MAIN", 2, "92 76", 0x12)};
  kestren::SourceOptions options;
  options.crlf = true;
  options.app_name = "Clock";
  kestren::SourceReport report;
  EXPECT_EQ("APP Clock,&10005555\r\nENDA\r\nPROC MAIN:\r\n\tPRINT\r\nENDP\r\n",
            kestren::rebuild_source(as_read(m), options, report));
}

// OPX headers in an include folder: one that declares exactly the module's
// OPXs is INCLUDEd; one that names them too but declares something else
// (another version, another OPX) gives its names to a DECLARE OPX block;
// one whose declarations the calls do not bear out is not used. Each source
// translates back, with the same folder, to the module.
struct HeaderCase {
  const char* name;
  std::string header;  // System.oxh
  std::string source;  // without indentation and blank lines
};
NAMED_CASES(HeaderCase)

class OpxHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(OpxHeaders, Used) {
  const HeaderCase& h = GetParam();
  fixture::ScratchDir dir;
  dir.write("System.oxh", std::string(h.header));
  // SyGetMachine&:(1,l12%) (BYREF), then SyTicks&: dropped.
  Case c{"opx", "4F 01 7B 04 12 00 57 00 FF 18 00 29 00 81 FF 18 01 07 00 81 76", "", 0x14};
  c.opx = {{"SYSTEM", 0x1000025C, 0x101}, {"CLOCK", 0x10000101, 0x100}};
  c.depth = 10;
  c.before = "\n\n";
  fixture::Module m = module_of(c);
  kestren::Module module = as_read(m);
  kestren::SourceOptions options;
  options.include_dirs = {dir.path().string()};
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(module, options, report);
  EXPECT_TRUE(report.complete()) << problems(report);
  EXPECT_EQ(h.source, plain(source));

  kestren::TranslateOptions translate;
  translate.file_name = "case.opl";
  translate.recorded_path = module.path;
  translate.include_dirs = {dir.path().string()};
  kestren::TranslateResult translated = kestren::translate(source, translate);
  ASSERT_TRUE(translated.ok()) << translated.errors[0] << "\n" << source;
  EXPECT_TRUE(translated.module == kestren::write_module(m.records()));
}

const std::string kSystem =
    "DECLARE OPX SYSTEM,KUidOpxSystem&,$101\n  SyGetMachine&:(a&,BYREF b%) : 41\nEND DECLARE\n";
const std::string kClock = "DECLARE OPX CLOCK,&10000101,$100\n  SyTicks&: : 7\nEND DECLARE\n";
const std::string kUid = "REM the OPXs\nCONST KUidOpxSystem&=&1000025C\n";

const HeaderCase kHeaderCases[] = {
    {"both_opxs_in_order_included", kUid + kSystem + kClock,
     "INCLUDE \"System.oxh\"\nPROC MAIN:\nLOCAL l12%\nSyGetMachine&:(1,l12%)\nSyTicks&:\nENDP\n"},
    {"other_version_gives_names",
     kUid + "DECLARE OPX SYSTEM,KUidOpxSystem&,$102\n  SyGetMachine&:(a&,BYREF b%) : 41\nEND DECLARE\n" +
         kClock,
     "DECLARE OPX SYSTEM,&1000025C,$101 : SyGetMachine&:(p1&,BYREF p2%) : 41 : END DECLARE\n"
     "DECLARE OPX CLOCK,&10000101,$100 : SyTicks&: : 7 : END DECLARE\n"
     "PROC MAIN:\nLOCAL l12%\nSyGetMachine&:(1,l12%)\nSyTicks&:\nENDP\n"},
    {"another_opx_too_gives_names",
     kUid + kSystem + kClock + "DECLARE OPX OTHER,&10000999,$100\nEND DECLARE\n",
     "DECLARE OPX SYSTEM,&1000025C,$101 : SyGetMachine&:(p1&,BYREF p2%) : 41 : END DECLARE\n"
     "DECLARE OPX CLOCK,&10000101,$100 : SyTicks&: : 7 : END DECLARE\n"
     "PROC MAIN:\nLOCAL l12%\nSyGetMachine&:(1,l12%)\nSyTicks&:\nENDP\n"},
    {"reordered_gives_its_names", kUid + kClock + kSystem,
     "DECLARE OPX SYSTEM,&1000025C,$101 : SyGetMachine&:(p1&,BYREF p2%) : 41 : END DECLARE\n"
     "DECLARE OPX CLOCK,&10000101,$100 : SyTicks&: : 7 : END DECLARE\n"
     "PROC MAIN:\nLOCAL l12%\nSyGetMachine&:(1,l12%)\nSyTicks&:\nENDP\n"},
    {"another_arity_not_used",
     kUid + "DECLARE OPX SYSTEM,KUidOpxSystem&,$101\n  SyGetMachine&:(a&) : 41\nEND DECLARE\n" + kClock,
     "DECLARE OPX SYSTEM,&1000025C,$101 : system_41&:(p1&,p2&) : 41 : END DECLARE\n"
     "DECLARE OPX CLOCK,&10000101,$100 : SyTicks&: : 7 : END DECLARE\n"
     "PROC MAIN:\nLOCAL l12%\nsystem_41&:(1,ADDR(l12%))\nSyTicks&:\nENDP\n"},
    {"another_result_type_not_used",
     kUid + "DECLARE OPX SYSTEM,KUidOpxSystem&,$101\n  SyGetMachine%:(a&,BYREF b%) : 41\nEND DECLARE\n" +
         kClock,
     "DECLARE OPX SYSTEM,&1000025C,$101 : system_41&:(p1&,p2&) : 41 : END DECLARE\n"
     "DECLARE OPX CLOCK,&10000101,$100 : clock_7&: : 7 : END DECLARE\n"
     "PROC MAIN:\nLOCAL l12%\nsystem_41&:(1,ADDR(l12%))\nclock_7&:\nENDP\n"},
};
INSTANTIATE_TEST_SUITE_P(Source, OpxHeaders, testing::ValuesIn(kHeaderCases), fixture::case_name<HeaderCase>);

// A header that declares a name the module has (here a CONST named as a
// GLOBAL) would clash with it when included: not used.
TEST(SourceOpx, HeaderWithTheModulesNamesNotUsed) {
  fixture::ScratchDir dir;
  // Agrees with the module's OPX in UID, version, ordinal and parameters, so the constant is the
  // sole reason to refuse it. KMax% and the module's kmax% differ in case, which must still count
  // as the same name.
  dir.write("Sys.oxh", std::string("CONST KMax%=10\nDECLARE OPX SYSTEM,&1000025C,$101\n"
                                   "  SyGetMachine&:(a&,BYREF b%) : 41\nEND DECLARE\n"));
  kestren::TranslateOptions options;
  options.file_name = "clash.opl";
  options.include_dirs = {dir.path().string()};
  // The module is made by the translator from source that declares the OPX itself, without
  // including the header, although the folder is already in the options.
  kestren::TranslateResult first = kestren::translate(
      "DECLARE OPX SYSTEM,&1000025C,$101\nSyGetMachine&:(a&,BYREF b%) : 41\nEND DECLARE\n"
      "PROC main:\nGLOBAL kmax%\nSyGetMachine&:(1,kmax%)\nENDP\n",
      options);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceOptions source_options;
  source_options.include_dirs = options.include_dirs;
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(first.records, source_options, report);
  EXPECT_TRUE(report.complete()) << problems(report);
  // The missing INCLUDE is asserted before the source is translated again, so a failure shows
  // which decision was wrong and not just the clash that follows from it.
  EXPECT_EQ(source.find("INCLUDE"), std::string::npos) << source;
  kestren::TranslateResult again = kestren::translate(source, options);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
  EXPECT_TRUE(again.module == first.module);
}

// Code no source can produce: the statement around it as REM lines, one
// problem for the procedure, every procedure still written.
struct Damage {
  const char* name;
  const char* code;
  // Compared whole with the reported reason, so a change of wording in the rebuilder has to be
  // made here too.
  const char* reason;
  // Where the problem is reported, which need not be the start of a statement: the bad assignment
  // has its 84 at 5, after a 3-byte reference and a 2-byte string.
  uint16_t offset;
  // False for code that lacks its final return: each of its instructions can be written, so there
  // is a problem but no REM line.
  bool rem = true;  // some instructions become REM lines
  std::vector<fixture::Procedure::Call> calls = {};
  uint16_t frame = 0x14;
  bool opx = false;  // the module has an OPX table with one OPX
};
NAMED_CASES(Damage)

class DamagedCode : public testing::TestWithParam<Damage> {};

TEST_P(DamagedCode, AsRem) {
  const Damage& d = GetParam();
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, d.code, d.frame), procedure("NEXT", 8, "92 76", 0x12)};
  m.procedures[0].calls = d.calls;
  m.procedures[0].local_stack = translator_depth(m.procedures[0]);
  if (d.opx) m.opx = std::vector<fixture::Opx>{{"SYSTEM", 0x1000025C, 0x101}};
  kestren::SourceReport report;
  std::string source = plain(kestren::rebuild_source(as_read(m), {}, report));
  ASSERT_EQ(report.problems.size(), 1u) << source;
  EXPECT_EQ("MAIN", report.problems[0].procedure);
  EXPECT_EQ(d.reason, report.problems[0].reason);
  EXPECT_EQ(d.offset, report.problems[0].offset);
  EXPECT_EQ(d.rem, source.find("\nREM cannot be written as OPL") != std::string::npos) << source;
  EXPECT_NE(source.find("PROC NEXT:\nPRINT\nENDP\n"), std::string::npos) << source;
  EXPECT_EQ(source.find("\nPRO'"), std::string::npos) << source;
  kestren::TranslateOptions options;
  options.file_name = "damaged.opl";
  kestren::TranslateResult translated = kestren::translate(source, options);
  EXPECT_TRUE(translated.ok()) << translated.errors[0] << "\n" << source;
}

const Damage kDamage[] = {
    {"string_to_an_integer", "04 12 00 2B 00 84 76", "the value assigned is string where integer is needed",
     5},
    {"constant_in_a_wider_opcode", "28 05 00 88 92 76",
     "a constant pushed with a wider opcode than its value needs", 0},
    {"jump_into_a_statement", "BF 05 00 4F 01 88 92 76", "a jump into the middle of a statement", 5},
    {"unknown_opcode", "2C 76", "an unknown opcode", 0},
    {"no_return_at_the_end", "92", "the code does not end with a return", 0, false},
    {"conversion_none_written", "4F 01 7B 89 92 76", "a PRINT item is converted, or is a reference", 3},
    // The listing line of the constant stays one REM line.
    {"line_end_in_a_string", "2B 05 61 0A 50 52 4F 8B 92 76", "a string constant that holds a line end", 0},
    // A name no source can hold, in the reason of a REM line: still one
    // line.
    {"line_end_in_a_name",
     "2B 01 78 4F 00 53 12 00 80 76",
     "the name FO\nO is not one the translator would store",
     0,
     true,
     {{"FO\nO", 1}},
     0x18},
    // An EXTERNAL would say so, but the translator takes none that
    // disagrees with the PROC (here NEXT, without parameters).
    {"call_unlike_its_later_proc",
     "4F 05 7B 4F 01 53 12 00 82 76",
     "a call of NEXT converted to other types than its PROC's",
     5,
     false,
     {{"NEXT", 1}},
     0x18},
    {"opx_call_not_in_table", "FF 18 00 01 00 81 76", "a call of an OPX the module's OPX table does not list",
     0},
    {"onerr_before_the_code", "B1 00 80 76", "a jump out of the code", 0},
    {"new_line_inside_a_statement", "4F 01 93 88 76", "values are left on the stack at the end of a PRINT",
     2},
    {"field_type_with_a_high_bit", "2B 01 66 A5 00 80 02 4E 25 FF 76",
     "a field whose type does not match its name", 3},
    // Not declared either: the rest still translates.
    {"opx_ordinal_undeclared",
     "FF 18 00 09 CD 81 76",
     "an OPX procedure ordinal above 32767, which no declaration gives",
     0,
     true,
     {},
     0x14,
     true},
};
INSTANTIATE_TEST_SUITE_P(Source, DamagedCode, testing::ValuesIn(kDamage), fixture::case_name<Damage>);

// A procedure header that no translation of its code writes: the source is
// whole (no REM lines), and the problem names the field, with no code
// offset.
struct HeaderDamage {
  const char* name;
  // Plain function pointer, which the lambdas in the table convert to because they capture
  // nothing. It edits the finished records, just before they are written to bytes.
  void (*change)(kestren::Procedure&);
  const char* reason;
};
NAMED_CASES(HeaderDamage)

class DamagedHeader : public testing::TestWithParam<HeaderDamage> {};

TEST_P(DamagedHeader, Named) {
  const HeaderDamage& d = GetParam();
  // l12%=5 (stack depth 8), then an OPX procedure's long result dropped
  // (two longs: 8).
  fixture::Module m;
  m.opx = std::vector<fixture::Opx>{{"DATE", 0x1000025A, 0x101}};
  m.procedures = {procedure("MAIN", 3, "04 12 00 4F 05 84 5F 01 5F 02 FF 18 00 19 00 81 76", 0x14)};
  kestren::Module records = m.records();
  records.procedures[0].stack_depth = 8;
  d.change(records.procedures[0]);
  std::vector<uint8_t> bytes = kestren::write_module(records);
  kestren::SourceReport report;
  std::string source =
      plain(kestren::rebuild_source(kestren::read_module(std::span<const uint8_t>(bytes)), {}, report));
  EXPECT_EQ(
      "DECLARE OPX DATE,&1000025A,$101\ndate_25&:(p1&,p2&) : 25\nEND DECLARE\n"
      "PROC MAIN:\nLOCAL l12%\nl12%=5\ndate_25&:(&1,&2)\nENDP\n",
      source);
  EXPECT_EQ("MAIN@0: " + std::string(d.reason) + "\n", problems(report));
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_FALSE(report.problems[0].at_code);
}

const HeaderDamage kHeaderDamage[] = {
    {"depth_above_the_count", [](kestren::Procedure& p) { p.stack_depth = 10; },
     "the header records a stack depth of 10 where a translation of this code records 8"},
    {"depth_below_the_count", [](kestren::Procedure& p) { p.stack_depth = 6; },
     "the header records a stack depth of 6 where a translation of this code records 8"},
    {"frame_with_an_odd_byte", [](kestren::Procedure& p) { p.frame_size = 0x15; },
     "the frame has a gap of one byte at frame offset 0x14"},
    {"frame_below_its_variables", [](kestren::Procedure& p) { p.frame_size = 0x13; },
     "the variables end past the frame size"},
};
INSTANTIATE_TEST_SUITE_P(Source, DamagedHeader, testing::ValuesIn(kHeaderDamage),
                         fixture::case_name<HeaderDamage>);

// Header tables that no translation of the code writes: the names, types
// and order the translator gives its entries, and which entries there are.
struct TableDamage {
  const char* name;
  const char* code;
  uint16_t frame;
  const char* reason;
  std::vector<fixture::Procedure::GlobalRef> externals = {};
  std::vector<fixture::Procedure::Call> calls = {};
  std::vector<std::pair<uint16_t, uint8_t>> strings = {};
  std::vector<fixture::Procedure::Declaration> globals = {};
  std::vector<std::pair<uint16_t, uint16_t>> arrays = {};
};
NAMED_CASES(TableDamage)

class DamagedTables : public testing::TestWithParam<TableDamage> {};

TEST_P(DamagedTables, Named) {
  const TableDamage& d = GetParam();
  fixture::Module m;
  fixture::Procedure p = procedure("MAIN", 0, d.code, d.frame);
  p.globals = d.externals;
  p.calls = d.calls;
  p.strings = d.strings;
  p.declarations = d.globals;
  p.arrays = d.arrays;
  m.procedures = {p};
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(as_read(m), {}, report);
  EXPECT_EQ(source.find("REM"), std::string::npos) << source;
  EXPECT_EQ("MAIN@0: " + std::string(d.reason) + "\n", problems(report));
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_FALSE(report.problems[0].at_code);
}

const TableDamage kTableDamage[] = {
    {"externals_in_another_order",
     "08 14 00 88 08 12 00 88 92 76",
     0x16,
     "the externals are listed in another order than the statements first use them",
     {{"Y%", 0}, {"X%", 0}}},
    {"external_never_used", "92 76", 0x14, "external X% is listed but never used", {{"X%", 0}}},
    {"external_of_another_type",
     "92 76",
     0x14,
     "external AD is integer where its name says float",
     {{"AD", 0x80}}},
    {"calls_in_another_order",
     "53 15 00 82 53 12 00 82 76",
     0x18,
     "the call table lists the procedures in another order than the code first calls them",
     {},
     {{"B", 0}, {"A", 0}}},
    {"call_never_made", "92 76", 0x15, "the call table lists B, which the code never calls", {}, {{"B", 0}}},
    {"call_listed_twice", "53 12 00 82 76", 0x18, "the call table names A twice", {}, {{"A", 0}, {"A", 0}}},
    {"string_fixups_reordered",
     "07 13 00 2B 00 87 07 17 00 2B 00 87 76",
     0x1A,
     "the string fixups are not in the order of the declarations",
     {},
     {},
     {{0x16, 2}, {0x12, 2}}},
    {"global_of_another_type",
     "92 76",
     0x19,
     "global N is integer where its name says float",
     {},
     {},
     {},
     {{"N", 0, 0x17}}},
    {"name_over_32_characters",
     "92 76",
     0x14,
     "the name ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF% is not one the translator would store",
     {{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF%", 0}}},
    {"string_of_no_length",
     "92 76",
     0x14,
     "the string at frame offset 0x13 has a maximum length of 0",
     {},
     {},
     {{0x12, 0}}},
    {"array_past_its_declaration",
     "92 76",
     0x14,
     "the array at frame offset 0x14 has 40000 elements, where a declaration gives 1 to 32767",
     {},
     {},
     {},
     {},
     {{0x12, 40000}}},
};
INSTANTIATE_TEST_SUITE_P(Source, DamagedTables, testing::ValuesIn(kTableDamage),
                         fixture::case_name<TableDamage>);

// PROC lines that no source can keep: one before the line of the
// procedure before it, one after REM lines (which share a line with
// nothing after them).
TEST(DamagedModule, ProcLinesThatCannotBeKept) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 5, "92 76", 0x12), procedure("EARLY", 3, "92 76", 0x12),
                  procedure("BAD", 9, "2C 76", 0x12), procedure("NEXT", 10, "92 76", 0x12)};
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(as_read(m), {}, report);
  EXPECT_EQ(
      "EARLY@0: its PROC line 3 comes before the line of the procedure before it (5)\n"
      "BAD@0: an unknown opcode\n"
      "NEXT@0: the lines before its PROC line 10 cannot hold what comes before it (REM lines share a line "
      "with nothing after them)\n",
      problems(report));
  EXPECT_NE(source.find("PROC EARLY:"), std::string::npos) << source;
  EXPECT_NE(source.find("PROC NEXT:"), std::string::npos) << source;
}

// A translator defines a procedure once.
TEST(DamagedModule, ProcedureNamedTwice) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, "92 76", 0x12), procedure("MAIN", 3, "92 76", 0x12)};
  kestren::SourceReport report;
  // The returned source is not looked at; this test is about the report.
  kestren::rebuild_source(as_read(m), {}, report);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ("MAIN@0: a procedure of the same name comes before it\n", problems(report));
}

// Module fields no translation writes, one line each; the source is whole.
TEST(DamagedModule, EachFieldNoTranslationWritesIsNamed) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, "92 76", 0x12)};
  auto report_of = [](const kestren::Module& records) {
    std::vector<uint8_t> bytes = kestren::write_module(records);
    kestren::SourceReport report;
    std::string source =
        kestren::rebuild_source(kestren::read_module(std::span<const uint8_t>(bytes)), {}, report);
    EXPECT_NE(source.find("PROC MAIN:\n\tPRINT\nENDP\n"), std::string::npos) << source;
    EXPECT_TRUE(report.problems.empty());
    return problems(report);
  };
  kestren::Module records = m.records();
  records.first.uid3 = 0x10000169;
  records.second.uid4 = 0;
  records.second.translator = 0x100F;
  records.second.runtime = 0x200B;
  records.second.debug_flag = 1;
  records.path.clear();
  records.has_opx_table = true;
  EXPECT_EQ(
      "UID 3 of an .opo is 0x10000169, a translation writes 0x10000168\n"
      "the UID checksum is 0x6639BCE7, the UIDs give 0x66398FD6\n"
      "UID 4 is 0x0, a translation writes 0x10000168\n"
      "the translator version is 0x100F, a translation writes 0x200A\n"
      "the runtime version is 0x200B, a translation writes 0x200A\n"
      "the debug flag is 0x1, a translation writes 0x0\n"
      "the recorded path is empty: kestren-tran's -p cannot give an empty path\n"
      "the module has an empty OPX table: a translation writes one only for a DECLARE OPX\n",
      report_of(records));

  records = m.records();
  records.first.uid2 = 0x10000075;
  records.first.checksum = kestren::uid_checksum(records.first.uid1, records.first.uid2, records.first.uid3);
  records.path = std::string("C:\\a\0b", 6);
  records.has_opx_table = true;
  records.opx = {{"sYSTEM", 0x1000025C, 0x101}};
  EXPECT_EQ(
      "UID 2 is 0x10000075, neither an .opo's (0x10000073) nor an .app's (0x10000074)\n"
      "the recorded path holds a NUL byte: no command line can give it to kestren-tran's -p\n"
      "the OPX name sYSTEM is not one the translator would store\n",
      report_of(records));

  // Bytes between the header's tables and the code.
  fixture::Module gap = m;
  gap.procedures[0].gap = {0, 0};
  kestren::SourceReport report;
  fixture::Bytes padded = gap.build();
  kestren::rebuild_source(kestren::read_module(std::span<const uint8_t>(padded)), {}, report);
  EXPECT_EQ(
      "the file is laid out otherwise than a translation lays it out: procedure MAIN's code at 0x36 where a "
      "translation puts it at 0x34\n",
      problems(report));

  // What the records do not hold, against the file's bytes: a table's size
  // word, bytes after the end. A file without the debug flag word passes.
  auto file_report = [](const fixture::Bytes& bytes) {
    kestren::SourceOptions options;
    options.file = bytes;
    kestren::SourceReport report;
    kestren::rebuild_source(kestren::read_module(std::span<const uint8_t>(bytes)), options, report);
    return problems(report);
  };
  EXPECT_EQ("", file_report(m.build()));
  fixture::Bytes longer = kestren::write_module(m.records());
  longer.insert(longer.end(), {0x1A, 0x1A});
  EXPECT_EQ("the file has 2 bytes after the end of the module\n", file_report(longer));
  fixture::Module sized = m;
  sized.procedures[0].calls = {{"A", 0}};
  sized.procedures[0].code = hex("53 12 00 82 76");
  sized.procedures[0].stack_size = 0x15;
  sized.procedures[0].local_stack = 8;
  sized.procedures[0].call_size = 2;  // the word at 0x2D
  EXPECT_EQ(
      "the file holds at position 0x2D what no translation writes there (a table's size or end marker that "
      "its "
      "entries do not give)\n",
      file_report(sized.build()));
}

// A chain of operators taller than the translator takes (2000 terms: 6 KB
// of code, which a procedure holds): REM lines with status 2, never a source
// that the translator refuses.
TEST(DamagedModule, AnExpressionTallerThanTheTranslatorTakes) {
  fixture::Procedure p;
  p.name = "MAIN";
  p.code = hex("04 12 00 4F 01");
  for (int i = 0; i < 2000; ++i) p.code.insert(p.code.end(), {0x4F, 0x01, 0x48});
  p.code.insert(p.code.end(), {0x84, 0x76});
  p.stack_size = 0x14;
  p.local_stack = 6;
  fixture::Module m;
  m.procedures.push_back(p);
  kestren::CheckedSource checked = kestren::checked_source(as_read(m), {});
  EXPECT_EQ(checked.report.status(), 2) << problems(checked.report);
  // Where the chain passes 1024 levels.
  EXPECT_EQ(problems(checked.report), "MAIN@3076: an expression nested too deep\n");
  EXPECT_NE(checked.text.find("\tREM "), std::string::npos);
}

// A procedure table may name one header any number of times: the header is
// rebuilt once, under the first name, and each later entry is a PROC with
// its parameters and a REM line that says whose header it names, so that
// the source grows with the module, not with the entries times the code.
TEST(DamagedModule, AHeaderNamedAgainIsRebuiltOnce) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  kestren::TranslateResult first =
      kestren::translate("PROC main:(a%,b$)\n  PRINT a%,b$\nENDP\nPROC p:\nENDP\nPROC q:\nENDP\n", options);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  fixture::Bytes bytes = first.module;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 uint32_t{bytes[at + 3]} << 24);
  };
  // Entries 2 and 3 given the header position of entry 1.
  size_t at = u32(u32(16) + 12), main_header = 0;
  for (int entry = 0; entry < 3; ++entry) {
    size_t position = at + 1 + bytes[at];
    if (entry == 0) main_header = position;
    for (size_t b = 0; b < 4; ++b) bytes[position + b] = bytes[main_header + b];
    at = position + 6;
  }
  const kestren::Module module = kestren::read_module(std::span<const uint8_t>(bytes));
  // The header is read once: the later entries hold its words and
  // parameters, not its code.
  ASSERT_EQ(module.procedures.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(module.procedures[i].header_position, module.procedures[0].header_position);
    EXPECT_EQ(module.procedures[i].code_length, module.procedures[0].code_length);
    EXPECT_EQ(module.procedures[i].parameter_types, module.procedures[0].parameter_types);
    EXPECT_TRUE(module.procedures[i].code.empty());
  }
  kestren::SourceOptions source_options;
  kestren::CheckedSource checked = kestren::checked_source(module, source_options);
  EXPECT_EQ(checked.report.status(), 2);
  // P's PROC line leaves no room for a line of its own.
  EXPECT_EQ(checked.text,
            "PROC MAIN:(p1%,p2$)\n\tPRINT p1%,p2$\nENDP\n"
            "PROC P:(p1%,p2$) : REM the header of MAIN at &1A again\nENDP\n"
            "PROC Q:(p1%,p2$)\n\tREM the header of MAIN at &1A again\nENDP\n");
  EXPECT_EQ(
      problems(checked.report),
      "the file is laid out otherwise than a translation lays it out: procedure P's header at 0x1A where a "
      "translation puts it at 0x39\n"
      "P@0: the procedure table names the header of MAIN again: written once, under the first name\n"
      "Q@0: the procedure table names the header of MAIN again: written once, under the first name\n");
}

// Names and nesting that a rebuilt source must not get wrong. Each module is
// translated from a source, some then changed by hand (a stored name that is
// a keyword); the rebuilt source either comes out whole and translates to
// the same bytes (status 0, or 3 for a note), or the rebuild says it cannot
// (status 2): never status 0 with other bytes.
struct NameCase {
  const char* name;
  std::string source;
  int status;                                         // the status expected
  std::function<void(kestren::Module&)> change = {};  // a hand-made change to the records
  std::string app_name = "prog";
};
NAMED_CASES(NameCase)

class Hostile : public testing::TestWithParam<NameCase> {};

TEST_P(Hostile, Names) {
  const NameCase& c = GetParam();
  kestren::TranslateOptions options;
  options.file_name = "prog.opl";
  kestren::TranslateResult first = kestren::translate(c.source, options);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::Module module = first.records;
  fixture::Bytes bytes = first.module;
  if (c.change) {
    c.change(module);
    bytes = kestren::write_module(module);
    module = kestren::read_module(std::span<const uint8_t>(bytes));
  }
  kestren::SourceOptions source_options;
  source_options.app_name = c.app_name;
  kestren::CheckedSource checked = kestren::checked_source(module, source_options);
  const kestren::SourceReport& report = checked.report;
  const std::string& source = checked.text;
  EXPECT_EQ(report.status(), c.status) << problems(report) << source;
  if (report.status() != 2) {
    kestren::TranslateResult again = kestren::translate(source, options);
    ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
    EXPECT_EQ(again.module, bytes) << source;
  }
}

std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += i % 2 ? "2*(" : "1+(";
  return text + "x%" + std::string(static_cast<size_t>(levels), ')');
}

std::string repeated_text(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

void rename_global(kestren::Module& m, const std::string& name) { m.procedures[0].globals[0].name = name; }

const NameCase kNameCases[] = {
    // A stored name that a keyword's word could capture goes in brackets.
    {"GlobalOnPassedToCursor", "PROC main:\n  GLOBAL on\n  CURSOR (on)\nENDP\n", 0},
    {"GlobalOnInAnExpression", "PROC main:\n  GLOBAL on\n  CURSOR (on+1)\nENDP\n", 0},
    // A made-up OPX procedure name stays within 32 characters.
    {"MadeUpOpxNameWithin32",
     "DECLARE OPX abcdefghijklmnopqrstuvwxyzabcdef,&10001234,$100\n  Proc%:(a%) : 1000\nEND DECLARE\n"
     "PROC main:\n  Proc%:(1)\nENDP\n",
     0},
    // An application's name that cannot be an APP name: a fixed one, noted.
    {"AppNameOf33Characters", "APP x,&10001234\nENDA\nPROC main:\nENDP\n", 3, {}, std::string(33, 'a')},
    {"AppNamedRem", "APP x,&10001234\nENDA\nPROC main:\nENDP\n", 3, {}, "rem"},
    // Expressions as deep as the translator takes.
    {"NestedSixtyDeep", "PROC main:\n  LOCAL x%\n  x%=" + nested(60) + "\nENDP\n", 0},
    {"NestedAThousandDeep", "PROC main:\n  LOCAL x%\n  x%=" + nested(1000) + "\nENDP\n", 0},
    {"AChainOfAThousandTerms", "PROC main:\n  LOCAL x%\n  x%=x%" + repeated_text("+1", 999) + "\nENDP\n", 0},
    {"CallsAThousandDeep",
     "PROC main:\n  LOCAL x%\n  x%=" + repeated_text("ABS(", 1000) + "x%" + std::string(1000, ')') +
         "\nENDP\n",
     0},
    // Stored names that are keywords or functions cannot be written as
    // they are: the rebuild says so.
    {"GlobalNamedPrint", "PROC main:\n  GLOBAL g\n  g=1\nENDP\n", 2,
     [](kestren::Module& m) { rename_global(m, "PRINT"); }},
    {"GlobalNamedPi", "PROC main:\n  GLOBAL g\n  g=1\nENDP\n", 2,
     [](kestren::Module& m) { rename_global(m, "PI"); }},
    {"GlobalNamedRem", "PROC main:\n  GLOBAL g\n  g=1\nENDP\n", 2,
     [](kestren::Module& m) { rename_global(m, "REM"); }},
    {"ExternalNamedErr", "PROC main:\n  PRINT g\nENDP\n", 2,
     [](kestren::Module& m) { m.procedures[0].externals[0].name = "ERR"; }},
    // OPX and field names that are keywords: an OPX's procedures are made
    // up from its name, and a field's name follows its letter.
    {"OpxNamedAKeyword",
     "DECLARE OPX PRINT,&10001234,$100\n  Proc%:(a%) : 1000\n  rem$: : 7\nEND DECLARE\n"
     "PROC main:\n  Proc%:(1)\n  PRINT rem$:\nENDP\n",
     0},
    {"OpxNamedRem",
     "DECLARE OPX QXQ,&10001234,$100\n  Proc%:(a%) : 1000\nEND DECLARE\nPROC main:\n  Proc%:(1)\nENDP\n", 2,
     [](kestren::Module& m) { m.opx[0].name = "REM"; }},
    {"FieldsNamedAsKeywords",
     "PROC main:\n  CREATE \"f\",A,print,pi%,rem$\n  A.print=1\n  A.pi%=2\n  PRINT A.rem$\nENDP\n", 0},
    // A procedure may have a keyword's name: it is called with ':'.
    {"ProcedureNamedGet", "PROC main:\n  sub:\nENDP\nPROC sub:\nENDP\n", 0,
     [](kestren::Module& m) {
       m.procedures[1].name = "GET";
       m.procedures[0].calls[0].name = "GET";
     }},
};
INSTANTIATE_TEST_SUITE_P(Source, Hostile, testing::ValuesIn(kNameCases), fixture::case_name<NameCase>);

}  // namespace
