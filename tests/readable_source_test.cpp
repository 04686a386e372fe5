// kestren-src spells what the module leaves open as a person writes it:
// character codes, masks and clarifying brackets. Each case is a procedure
// body as someone wrote it and the body kestren-src writes for its module;
// both translate to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "harness.h"
#include "reader/records.h"
#include "source/layout.h"
#include "source/rebuild.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

// Names such as l12% and l14% in the rebuilt bodies are a local's suffix and its frame offset in
// hex. Locals follow the 18 fixed frame bytes, so with no tables before them the first integer
// lies at 0x12 and the next, two bytes on, at 0x14. A case that declares its locals in another
// order gets other names.
struct Case {
  const char* name;
  const char* written;  // MAIN's body as written
  // Compared with what body_of returns, so the lines are separated by newlines and there is none
  // after the last.
  const char* rebuilt;  // MAIN's body as kestren-src writes it, without indentation
};
NAMED_CASES(Case)

std::string procedure(const std::string& body) { return "PROC MAIN:\n" + body + "\nENDP\n"; }

// The lines between PROC and ENDP, without indentation, blank lines and
// INCLUDE lines.
std::string body_of(const std::string& source) {
  std::istringstream in(source);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // Only tabs count as indentation. An empty or tab-only line gives npos and has to be dropped
    // before the compare calls, which throw when the start lies past the end of the line.
    size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos || line.compare(start, 5, "PROC ") == 0 ||
        line.compare(start, 4, "ENDP") == 0 || line.compare(start, 8, "INCLUDE ") == 0)
      continue;
    // The separator goes before each line but the first, so the result has no trailing newline and
    // matches the form of the expected bodies.
    if (!out.empty()) out += '\n';
    out += line.substr(start);
  }
  return out;
}

// Both translations of a round trip go through here with the same file name and recorded path, so
// a difference between two modules can come only from the source text. No include folders are set,
// so sources that need a header call translate themselves.
kestren::TranslateResult translated(const std::string& source) {
  kestren::TranslateOptions options;
  options.file_name = "case.opl";
  options.recorded_path = "C:\\case.opl";
  return kestren::translate(source, options);
}

// One round trip serves the three groups of cases below: characters, masks and brackets.
class Spelling : public testing::TestWithParam<Case> {};

// Checks two things that can fail separately: the spelling, by comparing the body text, and the
// meaning, by translating the rebuilt source again and comparing the module bytes. A spelling
// change that alters the code passes neither.
TEST_P(Spelling, AsWritten) {
  const Case& c = GetParam();
  kestren::TranslateResult first = translated(procedure(c.written));
  // The streamed operand is evaluated only when the assertion fails, so errors[0] is not read from
  // the empty list of a good translation. The assertion also ends the test before the records of a
  // failed translation are used.
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(first.records, {}, report);
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(c.rebuilt, body_of(source));
  // The whole rebuilt source is translated, not the trimmed text from body_of, so its PROC and
  // ENDP lines and its layout are tested too.
  kestren::TranslateResult again = translated(source);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
  EXPECT_EQ(first.module, again.module) << source;
}

// A number becomes a character code when its value is a letter or digit and it meets something
// that holds a character: GET, KEY, ASC, CHR$, MENU, DIALOG or a variable assigned from one of
// them. So 97 becomes %a after k%=GET, on either side of a comparison, but stays 97 for a variable
// that was only ever given numbers. 10, 13 and 32 stay numbers even beside GET or CHR$.
const Case kCharacters[] = {
    {"compared_with_get", "LOCAL k%\nk%=GET\nIF k%=97 OR k%=90\nENDIF",
     "LOCAL l12%\nl12%=GET\nIF l12%=%a OR l12%=%Z\nENDIF"},
    {"compared_with_key", "IF KEY=48\nENDIF", "IF KEY=%0\nENDIF"},
    {"from_asc", "LOCAL a%\na%=ASC(\"x\")\nIF a%<>122 AND 65<a%\nENDIF",
     "LOCAL l12%\nl12%=ASC(\"x\")\nIF l12%<>%z AND %A<l12%\nENDIF"},
    {"to_a_character_variable", "LOCAL k%\nk%=GET\nk%=120", "LOCAL l12%\nl12%=GET\nl12%=%x"},
    {"passed_to_chr", "PRINT CHR$(65);CHR$(10)", "PRINT CHR$(%A);CHR$(10)"},
    {"menu_and_dialog_keys",
     "LOCAL k%\nmINIT\nmCARD \"File\",\"New\",110,\"Open\",111\nk%=MENU\ndBUTTONS \"Yes\",121,\"No\",110\nIF "
     "DIALOG=121\nENDIF",
     "LOCAL l12%\nmINIT\nmCARD \"File\",\"New\",%n,\"Open\",%o\nl12%=MENU\ndBUTTONS \"Yes\",%y,\"No\",%n\nIF "
     "DIALOG=%y\nENDIF"},
    // Not letters or digits, or not characters: numbers.
    {"enter_and_space_numbers", "LOCAL k%\nk%=GET\nIF k%=13 OR k%=32\nENDIF",
     "LOCAL l12%\nl12%=GET\nIF l12%=13 OR l12%=32\nENDIF"},
    {"counter_stays_a_number", "LOCAL i%\ni%=97\nIF i%=98\nENDIF", "LOCAL l12%\nl12%=97\nIF l12%=98\nENDIF"},
};
INSTANTIATE_TEST_SUITE_P(Characters, Spelling, testing::ValuesIn(kCharacters), fixture::case_name<Case>);

// Operands of AND and OR turn to hex, operands of + do not: 4352 is 0x1100, written $1100 as an
// integer, and the long 65536 is &10000. A small operand follows its neighbours in the same chain,
// so 5 becomes $5 beside $1100, while 255 in the bracketed AND belongs to another chain and stays
// decimal.
const Case kMasks[] = {
    {"mask_of_256_or_more", "LOCAL h%\nh%=h% AND 4352", "LOCAL l12%\nl12%=l12% AND $1100"},
    // 1024 is an integer constant the translator converts; 65536 a long one.
    {"long_flag", "LOCAL l&\nl&=l& OR 1024 OR 65536", "LOCAL l12&\nl12&=l12& OR $400 OR &10000"},
    {"beside_a_hex_constant", "LOCAL h%\nh%=h% OR 4352 OR 5", "LOCAL l12%\nl12%=l12% OR $1100 OR $5"},
    {"inner_mask_keeps_decimal", "LOCAL h%\nh%=(h% AND 255) OR 4352",
     "LOCAL l12%\nl12%=(l12% AND 255) OR $1100"},
    {"sums_stay_decimal", "LOCAL h%\nh%=h%+4352", "LOCAL l12%\nl12%=l12%+4352"},
};
INSTANTIATE_TEST_SUITE_P(Masks, Spelling, testing::ValuesIn(kMasks), fixture::case_name<Case>);

// In the first and third cases the added brackets only show the grouping the module already has,
// as the equal bytes prove. Comparisons are bracketed when a plain value stands beside them in the
// chain, and left bare when the whole chain consists of comparisons.
const Case kBrackets[] = {
    {"and_inside_or", "LOCAL a%,b%\na%=a% AND b% OR 1", "LOCAL l12%,l14%\nl12%=(l12% AND l14%) OR 1"},
    {"or_inside_and", "LOCAL a%,b%\na%=(a% OR b%) AND 1", "LOCAL l12%,l14%\nl12%=(l12% OR l14%) AND 1"},
    {"comparison_beside_a_value", "LOCAL a%,b%\nIF a%=1 AND b%\nENDIF",
     "LOCAL l12%,l14%\nIF (l12%=1) AND l14%\nENDIF"},
    {"comparisons_side_by_side", "LOCAL a%,b%\nIF a%=1 AND b%=2 AND a%<b%\nENDIF",
     "LOCAL l12%,l14%\nIF l12%=1 AND l14%=2 AND l12%<l14%\nENDIF"},
};
INSTANTIATE_TEST_SUITE_P(Brackets, Spelling, testing::ValuesIn(kBrackets), fixture::case_name<Case>);

}  // namespace

namespace {

// A module with made-up names of every kind: an OPX procedure, a negative
// float CONST, parameters, locals and a label.
const char kNamed[] =
    "CONST KMinus=-1.5\n"
    "DECLARE OPX SYSTEM,&1000025C,$101\n"
    "\tTick&: : 3\n"
    "END DECLARE\n"
    "PROC MAIN:\n"
    "\tLOCAL tally%,total\n"
    "\ttotal=KMinus+Tick&:\n"
    "again::\n"
    "\ttally%=SQUARE%:(tally%)\n"
    "\tIF tally%<10 : GOTO again : ENDIF\n"
    "ENDP\n"
    "PROC SQUARE%:(n%)\n"
    "\tRETURN n%*n%\n"
    "ENDP\n";

// A null renaming keeps the made-up names. Otherwise only the address is passed on, so the
// caller's Renaming must outlive the call. The report is the second result: it receives the list
// of made-up names and any renaming errors.
std::string rebuilt(const kestren::Module& module, const kestren::rebuild::Renaming* renaming,
                    kestren::SourceReport& report) {
  kestren::SourceOptions options;
  options.renaming = renaming;
  return kestren::rebuild_source(module, options, report);
}

// The first rebuild only collects the made-up names. The second applies a renaming that gives each
// of them its name from kNamed, and its source must still translate to the original module.
TEST(Names, EveryMadeUpNameIsListedAndCanBeRenamed) {
  kestren::TranslateResult first = translated(kNamed);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceReport plain;
  rebuilt(first.records, nullptr, plain);
  std::string listed;
  // Names that belong to the whole module have an empty scope, hence the leading dot of .system_3&
  // and .neg1 in the expected list.
  for (const kestren::rebuild::MadeUpName& n : plain.made_up) listed += n.scope + "." + n.name + " ";
  // The offsets come from MAIN's frame: the call entry for SQUARE% takes 7 + 2 bytes, so tally%
  // lies at 0x12 + 9 = 0x1B and total two bytes later at 0x1D. Adding a call or a global to kNamed
  // shifts these names, here and in the tables that use them. The order of the list is checked as
  // well.
  EXPECT_EQ(".system_3& MAIN.l1B% MAIN.l1D .neg1 MAIN.lbl20 SQUARE%.p1% ", listed);

  std::vector<std::string> errors;
  // The text also exercises the format: a # line and a blank line are passed over, module-wide
  // names stand without a procedure, and main.L1D finds MAIN.l1D, so old names match whatever
  // their case.
  kestren::rebuild::Renaming renaming = kestren::rebuild::parse_renaming(
      "# names\n\nsystem_3& Tick&\nneg1 KMinus\nMAIN.l1B% tally%\nmain.L1D total\nMAIN.lbl20 again\n"
      "SQUARE%.p1% n%\n",
      errors);
  EXPECT_TRUE(errors.empty());
  kestren::SourceReport report;
  std::string source = rebuilt(first.records, &renaming, report);
  EXPECT_TRUE(report.renaming_errors.empty()) << report.renaming_errors[0];
  EXPECT_NE(std::string::npos, source.find("LOCAL tally%,total")) << source;
  EXPECT_NE(std::string::npos, source.find("\ttally%=SQUARE%:(tally%)\n")) << source;
  EXPECT_NE(std::string::npos, source.find("total=KMinus+Tick&:")) << source;
  EXPECT_NE(std::string::npos, source.find("again::")) << source;
  EXPECT_NE(std::string::npos, source.find("PROC SQUARE%:(n%)\n\tRETURN n%*n%")) << source;
  kestren::TranslateResult again = translated(source);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
  // Names of locals, parameters, labels and constants leave no trace in the module, so the renamed
  // source gives identical bytes.
  EXPECT_EQ(first.module, again.module) << source;
}

struct BadName {
  const char* name;
  const char* line;
  const char* error;  // after "1: "
};
NAMED_CASES(BadName)

class BadNames : public testing::TestWithParam<BadName> {};

// A bad line can be refused at either of two stages: while the text is parsed, or later, when the
// rebuild compares it with the names of the module. The test accepts both and looks only at the
// resulting message.
TEST_P(BadNames, AreErrors) {
  const BadName& c = GetParam();
  kestren::TranslateResult first = translated(kNamed);
  ASSERT_TRUE(first.ok());
  std::vector<std::string> errors;
  kestren::rebuild::Renaming renaming =
      kestren::rebuild::parse_renaming(std::string("\n") + c.line + "\n", errors);
  kestren::SourceReport report;
  // The renaming is applied only if parsing found nothing wrong, so the errors of the two stages
  // are never mixed and the count of one below holds for whichever stage reported it.
  if (errors.empty()) {
    rebuilt(first.records, &renaming, report);
    errors = report.renaming_errors;
  }
  ASSERT_EQ(1u, errors.size());
  // The text handed to the parser begins with an empty line, so the bad line is the second one.
  // The prefix shows that blank lines are counted in line numbers.
  EXPECT_EQ(std::string("2: ") + c.error, errors[0]);
}

// Each line breaks one rule and must give exactly one message. SQUARE% is refused because it is a
// procedure of the module, l1D% because another local already has it. The too_long name has 33
// characters, one more than allowed. l1D has no suffix, so its new names need none either. All
// cases depend on the names that kNamed produces.
const BadName kBadNames[] = {
    {"not_two_words", "MAIN.l1B% a% b%", "expected OLDNAME NEWNAME or PROC.OLDNAME NEWNAME"},
    {"unknown_name", "MAIN.l99% a%", "'l99%' is not a made-up name of procedure 'MAIN'"},
    {"unknown_procedure", "OTHER.l1B% a%", "'l1B%' is not a made-up name of procedure 'OTHER'"},
    {"a_name_the_module_keeps", "MAIN.l1B% SQUARE%",
     "'SQUARE%' is already a name in procedure MAIN (a name the module "
     "keeps, an included header's, or another made-up one)"},
    {"another_made_up_name", "MAIN.l1B% l1D%",
     "'l1D%' is already a name in procedure MAIN (a name the module keeps, "
     "an included header's, or another made-up one)"},
    {"keyword", "MAIN.l1D PRINT", "'PRINT' is a keyword"},
    {"function_keyword", "MAIN.lbl20 GET", "'GET' is a keyword"},
    {"wrong_suffix", "MAIN.l1B% count&", "'count&' must have the type suffix %, as 'l1B%' has"},
    {"wrong_old_suffix", "system_3% t%",
     "'system_3%' is not a made-up name of the module: it is 'system_3&'"},
    {"not_a_name", "MAIN.l1D 2nd",
     "'2nd' is not a name: names are made of A-Z, 0-9 and _, with the type suffix, at "
     "most 32 characters, not starting with a digit"},
    {"too_long", "MAIN.l1D abcdefghijabcdefghijabcdefghijabc",
     "'abcdefghijabcdefghijabcdefghijabc' is not a name: names are made of A-Z, 0-9 and _, with the type "
     "suffix, at "
     "most 32 characters, not starting with a digit"},
};
INSTANTIATE_TEST_SUITE_P(Source, BadNames, testing::ValuesIn(kBadNames), fixture::case_name<BadName>);

}  // namespace

namespace {

// Statements to lines where the recorded lines leave too little room: a
// simple IF on one line, short statements of one kind together, no
// structure's closing word after a statement, declarations as one list.
struct Joining {
  const char* name;
  std::vector<std::pair<int, const char*>> lines;  // indentation and text
  // The number of lines the result may take. In each case below the expected list has exactly this
  // many entries, so joining further than needed fails as well.
  size_t room;
  std::vector<const char*> expected;
};
NAMED_CASES(Joining)

class Layout : public testing::TestWithParam<Joining> {};

// join_lines changes the vector in place, and the lines that are left are compared by text alone;
// the indentation serves only as input.
TEST_P(Layout, Joins) {
  const Joining& c = GetParam();
  std::vector<kestren::rebuild::SourceLine> lines;
  for (const auto& [indent, text] : c.lines) {
    kestren::rebuild::SourceLine l;
    l.indent = indent;
    l.text = text;
    lines.push_back(l);
  }
  kestren::rebuild::join_lines(lines, c.room);
  std::vector<std::string> got;
  for (const kestren::rebuild::SourceLine& l : lines) got.push_back(l.text);
  EXPECT_EQ(std::vector<std::string>(c.expected.begin(), c.expected.end()), got);
}

// Room decides how much is joined. Five lines with room for three lose two by folding the IF
// block, while the WHILE case needs only one join, which goes to the two assignments so that ENDWH
// keeps its own line. With room for one, those preferences give way and even ENDP is joined to a
// statement.
const Joining kJoinings[] = {
    {"a_simple_if_on_one_line",
     {{1, "l12%=l12%+1000"}, {1, "IF l12%"}, {2, "l14%=1"}, {1, "ENDIF"}, {1, "PRINT \"done\""}},
     3,
     {"l12%=l12%+1000", "IF l12% : l14%=1 : ENDIF", "PRINT \"done\""}},
    {"no_closing_word_after_a_statement",
     {{1, "WHILE l12%"}, {2, "l14%=l14% OR 16"}, {2, "l16%=1"}, {1, "ENDWH"}, {1, "PRINT 1"}},
     4,
     {"WHILE l12%", "l14%=l14% OR 16 : l16%=1", "ENDWH", "PRINT 1"}},
    {"statements_of_one_kind",
     {{1, "gAT 10,20"}, {1, "l12%=1"}, {1, "l14%=2"}, {1, "gPRINT \"x\""}},
     3,
     {"gAT 10,20", "l12%=1 : l14%=2", "gPRINT \"x\""}},
    {"declarations_as_one_list",
     {{1, "LOCAL l12%,l14%"}, {1, "LOCAL l16%"}, {1, "PRINT 1"}},
     2,
     {"LOCAL l12%,l14%,l16%", "PRINT 1"}},
    {"what_must_be_joined_is_joined",
     {{1, "PRINT 1"}, {1, "IF l12%"}, {2, "PRINT 2"}, {1, "ENDIF"}, {0, "ENDP"}},
     1,
     {"PRINT 1 : IF l12% : PRINT 2 : ENDIF : ENDP"}},
};
INSTANTIATE_TEST_SUITE_P(Source, Layout, testing::ValuesIn(kJoinings), fixture::case_name<Joining>);

// A declaration longer than 100 characters is several lines of the same
// word where the lines leave room, one list where they do not; both give
// the module back.
TEST(Layout, LongDeclarationsAreBrokenWhereTheLinesAllow) {
  // Forty variables make one declaration of 196 characters, well past the limit of 100, and the
  // sum reads each of them.
  std::string locals = "LOCAL";
  std::string sum = "v1%=0";
  for (int k = 1; k <= 40; ++k) {
    locals += (k == 1 ? " v" : ",v") + std::to_string(k) + "%";
    sum += "+v" + std::to_string(k) + "%";
  }
  for (const char* after : {"", "PROC NEXT:\nENDP\n"}) {
    std::string written = "PROC MAIN:\n" + locals + "\n" + sum + "\nENDP\n" + after;
    kestren::TranslateResult first = translated(written);
    ASSERT_TRUE(first.ok()) << first.errors[0];
    kestren::SourceReport report;
    std::string source = kestren::rebuild_source(first.records, {}, report);
    EXPECT_TRUE(report.complete());
    size_t longest = 0, declarations = 0;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The tab is part of it, as declarations are indented by one.
      if (line.rfind("\tLOCAL ", 0) != 0) continue;
      ++declarations;
      longest = std::max(longest, line.size());
    }
    if (*after == '\0') {
      // The measured length includes the leading tab, hence 101 for a limit of 100 characters.
      EXPECT_LE(longest, 101u) << source;
      EXPECT_GT(declarations, 1u) << source;
    } else {
      EXPECT_EQ(1u, declarations) << source;
    }
    kestren::TranslateResult again = translated(source);
    ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
    EXPECT_EQ(first.module, again.module) << source;
  }
}

// A procedure whose source put many statements on each line, so that the
// next PROC's line leaves its statements hundreds fewer lines than a
// statement a line: the source itself shows they fit, and kestren-src must
// find a layout that starts the next PROC on its line (300 in 12s used to
// come out a line short).
TEST(Layout, ManyStatementsJoinedOnFewLinesFitAsWritten) {
  for (auto [statements, per_line] : {std::pair{300, 12}, std::pair{480, 16}, std::pair{400, 16}}) {
    std::string written = "PROC MAIN:\n";
    // A tab opens each group of per_line statements, a colon separates those inside it and a
    // newline closes it. The test for the last statement would close a partly filled line; with
    // the three pairs above every line comes out full.
    for (int k = 0; k < statements; ++k)
      written += (k % per_line == 0 ? "\t" : " : ") + ("a%=" + std::to_string(k)) +
                 (k % per_line == per_line - 1 || k + 1 == statements ? "\n" : "");
    written += "ENDP\nPROC NEXT:\nENDP\n";
    SCOPED_TRACE(std::to_string(statements) + " statements " + std::to_string(per_line) + " a line");
    kestren::TranslateResult first = translated(written);
    ASSERT_TRUE(first.ok()) << first.errors[0];
    kestren::SourceReport report;
    std::string source = kestren::rebuild_source(first.records, {}, report);
    // The first problem's reason is read only if there is one, since the status can be non-zero
    // with an empty list.
    EXPECT_EQ(0, report.status()) << (report.problems.empty() ? "" : report.problems[0].reason);
    kestren::TranslateResult again = translated(source);
    ASSERT_TRUE(again.ok()) << again.errors[0];
    EXPECT_EQ(first.module, again.module) << source;
  }
}

}  // namespace

namespace {

// --free-layout: a statement a line and a blank line between procedures;
// the source is proved to give the module back but for the PROC lines.
TEST(FreeLayout, OnlyTheLineNumbersDiffer) {
  kestren::TranslateResult first = translated("PROC MAIN: : PRINT 1 : ENDP\n\n\n\n\n\n\nPROC NEXT:\nENDP\n");
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceOptions options;
  options.free_layout = true;
  kestren::CheckedSource free = kestren::checked_source(first.records, options);
  EXPECT_EQ("PROC MAIN:\n\tPRINT 1\nENDP\n\nPROC NEXT:\nENDP\n", free.text);
  // A source that differs only in its PROC lines has a status of its own, 3 rather than 0, and one
  // note to go with it.
  EXPECT_EQ(3, free.report.status());
  ASSERT_EQ(1u, free.report.notes.size());

  // Where the natural layout is the recorded one, nothing differs.
  kestren::TranslateResult natural = translated(free.text);
  ASSERT_TRUE(natural.ok());
  kestren::CheckedSource same = kestren::checked_source(natural.records, options);
  EXPECT_EQ(free.text, same.text);
  EXPECT_EQ(0, same.report.status());
}

}  // namespace

namespace {

// A header of constants (HeaderConstants.Named: each value named where its
// group is used), as Const.oph has them (two key codes share 4150).
const char kConstants[] =
    "REM constants\n"
    "CONST KTrue%=-1\nCONST KFalse%=0\n"
    "CONST KKeyEsc%=27\nCONST KKeyEnter%=13 REM the enter key\nCONST KKeyMenu%=4150\nCONST KKeyMenu32%=4150\n"
    "CONST KEvPtr&=&408\nCONST KgStyleBold%=1\nCONST KgStyleUnder%=2\n";

struct Named {
  const char* name;
  const char* written;  // MAIN's body, after INCLUDE "Const.oph"
  const char* rebuilt;  // as kestren-src writes it with the header's folder
};
NAMED_CASES(Named)

class HeaderConstants : public testing::TestWithParam<Named> {};

// The header is written to a scratch folder that both the translator and the rebuild search. The
// rebuild starts from the module's records, where a constant is just its value, so the names in
// the result have to be found again from the header.
TEST_P(HeaderConstants, Named) {
  const Named& c = GetParam();
  fixture::ScratchDir dir;
  dir.write("Const.oph", std::string(kConstants));
  kestren::TranslateOptions translate;
  translate.file_name = "case.opl";
  translate.include_dirs = {dir.path().string()};
  kestren::TranslateResult first = kestren::translate(
      "INCLUDE \"Const.oph\"\nPROC MAIN:\n" + std::string(c.written) + "\nENDP\n", translate);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceOptions options;
  options.include_dirs = {dir.path().string()};
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(first.records, options, report);
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(c.rebuilt, body_of(source));
  // A capital K in the expected body stands for a header constant, and the INCLUDE line must open
  // the source exactly when one is used. A new case that expects plain numbers must therefore
  // contain no K at all, not even in a keyword such as KEY.
  bool named = std::string(c.rebuilt).find('K') != std::string::npos;
  EXPECT_EQ(named, source.rfind("INCLUDE \"Const.oph\"\n", 0) == 0) << source;
  // The same options are used again, because the rebuilt source may include Const.oph and needs
  // its folder to translate.
  kestren::TranslateResult again = kestren::translate(source, translate);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
  EXPECT_EQ(first.module, again.module) << source;

  // Without the folder, the numbers.
  kestren::SourceReport plain;
  EXPECT_EQ(std::string::npos, kestren::rebuild_source(first.records, {}, plain).find("INCLUDE"));
}

// A value is named only where its use fits the constant's group and one name fits. After GET, a
// written 27 comes back as KKeyEsc%, but 4150 has two names and stays a number. &408 is KEvPtr&
// only in an array filled by GETEVENT32, and 0 is KFalse% for a variable used as a truth value but
// not for a counter. The arrays are named l14& because their two-byte count comes first, at 0x12.
const Named kNamedValues[] = {
    {"key_codes", "LOCAL k%\nk%=GET\nIF k%=KKeyEnter% OR k%=27\nENDIF",
     "LOCAL l12%\nl12%=GET\nIF l12%=KKeyEnter% OR l12%=KKeyEsc%\nENDIF"},
    {"two_fit", "IF GET=4150\nENDIF", "IF GET=4150\nENDIF"},
    {"button_keys", "dBUTTONS \"OK\",13,\"Cancel\",-KKeyEsc%",
     "dBUTTONS \"OK\",KKeyEnter%,\"Cancel\",-KKeyEsc%"},
    {"event_codes", "LOCAL ev&(16)\nGETEVENT32 ev&()\nIF ev&(1)=KEvPtr&\nENDIF",
     "LOCAL l14&(16)\nGETEVENT32 l14&()\nIF l14&(1)=KEvPtr&\nENDIF"},
    {"not_events", "LOCAL a&(2)\nIF a&(1)=&408\nENDIF", "LOCAL l14&(2)\nIF l14&(1)=&408\nENDIF"},
    {"styles", "gSTYLE 1\ngSTYLE KgStyleBold% OR 2",
     "gSTYLE KgStyleBold%\ngSTYLE KgStyleBold% OR KgStyleUnder%"},
    {"truth_values", "LOCAL done%\ndone%=0\nDO\ndone%=KTrue%\nUNTIL done%\nIF NOT done%\nENDIF",
     "LOCAL l12%\nl12%=KFalse%\nDO\nl12%=KTrue%\nUNTIL l12%\nIF NOT l12%\nENDIF"},
    {"a_counter", "LOCAL i%\ni%=0\ni%=i%+1", "LOCAL l12%\nl12%=0\nl12%=l12%+1"},
};
INSTANTIATE_TEST_SUITE_P(Source, HeaderConstants, testing::ValuesIn(kNamedValues), fixture::case_name<Named>);

}  // namespace

namespace {

// The sample renamed as its README section shows: the same bytes back.
TEST(Names, TheSampleRenamed) {
  // This needs the source tree at run time: the sample is read from the folder that
  // KESTREN_SOURCE_DIR names.
  const std::string path = std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo";
  kestren::Module module = kestren::read_module(path);
  std::vector<std::string> errors;
  kestren::rebuild::Renaming renaming =
      kestren::rebuild::parse_renaming("MAIN.l27% i%\nSQUARE%.p1% n%\n", errors);
  kestren::SourceOptions options;
  options.renaming = &renaming;
  kestren::CheckedSource source = kestren::checked_source(module, options);
  EXPECT_EQ(0, source.report.status());
  // Only i% and n% come from the renaming; TOTAL% and SQUARE% appear without a line for them.
  EXPECT_NE(std::string::npos, source.text.find("TOTAL%=TOTAL%+SQUARE%:(i%)")) << source.text;
  EXPECT_NE(std::string::npos, source.text.find("PROC SQUARE%:(n%)\n\tRETURN n%*n%")) << source.text;
  kestren::TranslateOptions translate;
  translate.file_name = "hello.opl";
  // The path comes from the module just read, not from a fixed string as in translated(), so that
  // the new module can match the sample byte for byte.
  translate.recorded_path = module.path;
  kestren::TranslateResult again = kestren::translate(source.text, translate);
  ASSERT_TRUE(again.ok()) << again.errors[0];
  std::ifstream in(path, std::ios::binary);
  // The extra brackets around the first iterator keep this from being parsed as a function
  // declaration. The stream is opened in binary mode so that no byte is converted on reading.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The comparison is with the file on disk, so the sample must be a module that this translator
  // reproduces exactly, including its recorded path and line numbers.
  EXPECT_EQ(bytes, again.module);
}

}  // namespace
