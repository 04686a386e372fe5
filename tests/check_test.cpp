// The rebuilt source proved before it is written: sources of real shapes
// translated, rebuilt through the check and translated again; a structurer
// made to mis-nest an IF, which the check catches and mends with the plain
// form; conditional jumps whose regions cross, which no form expresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "kit/module_builder.h"
#include "objfile/module_writer.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

using fixture::hex;

std::string problems(const kestren::SourceReport& report) {
  std::string text;
  for (const auto& p : report.problems)
    text += p.procedure + " @" + std::to_string(p.offset) + ": " + p.reason + "\n";
  for (const auto& p : report.module_problems) text += p + "\n";
  for (const auto& p : report.foreign) text += p.procedure + ": " + p.reason + "\n";
  return text;
}

kestren::TranslateResult translate(const std::string& source, const std::string& dir = "") {
  kestren::TranslateOptions options;
  options.file_name = "case.opl";
  options.recorded_path = "C:\\Case.opl";
  if (!dir.empty()) options.include_dirs = {dir};
  return kestren::translate(source, options);
}

// Real shapes: each source translated, its module rebuilt through the
// check, and the source written translated again to the same bytes.
struct Shape {
  const char* name;
  const char* source;
  const char* header = "";   // Opx.oxh in the include folder, when not empty
  const char* written = "";  // a part of the source written
};
NAMED_CASES(Shape)

class Shapes : public testing::TestWithParam<Shape> {};

TEST_P(Shapes, ComeBackProved) {
  const Shape& s = GetParam();
  fixture::ScratchDir dir;
  std::string include;
  if (*s.header) {
    dir.write("Opx.oxh", std::string(s.header));
    include = dir.path().string();
  }
  kestren::TranslateResult first = translate(s.source, include);
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(first.module), "case.opo");
  kestren::SourceOptions options;
  if (!include.empty()) options.include_dirs = {include};
  kestren::CheckedSource checked = kestren::checked_source(module, options);
  EXPECT_EQ(checked.report.status(), 0) << problems(checked.report) << checked.text;
  kestren::TranslateResult again = translate(checked.text, include);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << checked.text;
  EXPECT_TRUE(again.module == first.module) << checked.text;
  EXPECT_NE(checked.text.find(s.written), std::string::npos) << checked.text;
  // Structured as a person writes them, not only in the plain form.
  EXPECT_EQ(checked.plain(), 0u) << checked.text;
}

const Shape kShapes[] = {
    // The inner IF's false branch lands on both ENDIFs at once; PRINT 2 is
    // after both, in the loop.
    {"continue_in_nested_ifs",
     "PROC main:\n LOCAL a%,b%\n DO\n  IF a%\n   IF b%\n    CONTINUE\n   ENDIF\n  ENDIF\n  PRINT 2\n UNTIL "
     "0\nENDP\n",
     "", "\t\tENDIF\n\t\tPRINT 2\n\tUNTIL 0\n"},
    // A jump into a loop's body.
    {"goto_into_a_loop",
     "PROC main:\n LOCAL i%\n IF i%<101 : GOTO newStr : ENDIF\n WHILE i%<100\n  i%=i%+1\nnewStr::\n  PRINT "
     "i%\n ENDWH\n"
     "ENDP\n",
     "", "\tIF l12%<101\n\t\tGOTO "},
    // A simple variable and an array of the same name.
    {"variable_and_array_same_name", "PROC main:\n GLOBAL a%,a%(3)\n a%=1\n a%(2)=a%\nENDP\n"},
    // OPX procedures whose names begin with REM.
    {"opx_names_beginning_with_rem",
     "INCLUDE \"Opx.oxh\"\nPROC main:\n LOCAL h&\n RemoveSpecificParaFormat:(h&)\n h&=RemAll&:\nENDP\n",
     "DECLARE OPX TEXTED,&10004A4C,$100\n  RemoveSpecificParaFormat:(id&) : 1\n  RemAll&: : 2\nEND DECLARE\n",
     "\tRemoveSpecificParaFormat:(l12&)\n\tl12&=RemAll&:\n"},
    // An OPX procedure named as a variable without its suffix.
    {"opx_name_of_a_variable",
     "INCLUDE \"Opx.oxh\"\nPROC main:\n GLOBAL IrFlash%\n IrFlash%=1\n IRFLASH:(IrFlash%)\nENDP\n",
     "DECLARE OPX IRDA,&10004A4D,$100\n  IRFLASH:(on%) : 1\nEND DECLARE\n", "INCLUDE \"Opx.oxh\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Check, Shapes, testing::ValuesIn(kShapes), fixture::case_name<Shape>);

// A structurer made to mis-nest an IF writes a source that translates to
// other bytes; the check catches it and writes the plain form, which
// translates to the module.
TEST(Check, CatchesAWrongStructureAndWritesThePlainForm) {
  kestren::TranslateResult first = translate(
      "PROC main:\n LOCAL a%\n IF a%\n  PRINT 1\n ENDIF\n PRINT 2\n WHILE a%\n  a%=a%-1\n ENDWH\nENDP\n");
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(first.module), "case.opo");
  kestren::SourceOptions options;
  options.misnest_if_in = 0;

  kestren::SourceReport unchecked;
  std::string wrong = kestren::rebuild_source(module, options, unchecked);
  kestren::TranslateResult translated = translate(wrong);
  ASSERT_TRUE(translated.ok()) << translated.errors[0];
  EXPECT_FALSE(translated.module == first.module) << "the seam did not mis-nest:\n" << wrong;

  kestren::CheckedSource checked = kestren::checked_source(module, options);
  EXPECT_EQ(checked.report.status(), 0) << problems(checked.report);
  EXPECT_EQ(checked.forms, std::vector<kestren::CodeForm>{kestren::CodeForm::Plain});
  EXPECT_EQ(checked.plain(), 1u);
  EXPECT_EQ(checked.translations, 2);
  // The plain form: an IF for each forward conditional jump, a GOTO back.
  EXPECT_NE(checked.text.find("IF l12%\n\t\tPRINT 1\n\tENDIF\n\tPRINT 2\n"), std::string::npos)
      << checked.text;
  EXPECT_NE(checked.text.find("GOTO "), std::string::npos) << checked.text;
  kestren::TranslateResult again = translate(checked.text);
  ASSERT_TRUE(again.ok()) << again.errors[0];
  EXPECT_TRUE(again.module == first.module) << checked.text;
}

// Conditional jumps whose regions cross: DO ... IF c (jumping past the
// UNTIL) ... UNTIL d. OPL has no conditional GOTO: the crossing condition is
// REM lines, status 2, and the rest means what the code means.
TEST(Check, CrossingJumpsAreRemLines) {
  fixture::Procedure p;
  p.name = "MAIN";
  p.line = 0;
  p.stack_size = 0x14;
  p.local_stack = 2;
  p.code =
      hex("4F 01 88 92"        // 0: PRINT 1 (the UNTIL's target)
          "00 12 00 5B 0D 00"  // 4: IF l12%, to 20: past the UNTIL
          "4F 02 88 92"        // 10: PRINT 2
          "00 12 00 5B EF FF"  // 14: UNTIL l12%, back to 0
          "4F 03 88 92"        // 20: PRINT 3
          "76");
  fixture::Module m;
  m.path = "C:\\Case.opl";
  m.procedures = {p};
  std::vector<uint8_t> bytes = kestren::write_module(m.records());
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(bytes), "case.opo");
  kestren::CheckedSource checked = kestren::checked_source(module, {});
  EXPECT_EQ(checked.report.status(), 2);
  ASSERT_EQ(checked.report.problems.size(), 1u) << problems(checked.report);
  EXPECT_EQ(checked.report.problems[0].offset, 7u) << problems(checked.report);
  EXPECT_NE(checked.text.find("REM "), std::string::npos) << checked.text;
  kestren::TranslateResult again = translate(checked.text);
  EXPECT_TRUE(again.ok()) << again.errors[0] << "\n" << checked.text;
}

// A procedure whose source the translator refuses (a GLOBAL named as a
// keyword, which only a hand-made module holds): its code goes plain, then
// to REM lines, and the problem says what the translator said; the error is
// the procedure's, not the module's.
TEST(Check, ASourceTheTranslatorRefusesIsItsProcedures) {
  fixture::Procedure other;
  other.name = "OTHER";
  other.line = 0;
  other.stack_size = 0x12;
  other.code = hex("4F 01 88 92 76");
  other.local_stack = 2;
  fixture::Procedure main;
  main.name = "MAIN";
  main.line = 4;
  main.stack_size = 0x23;  // 0x12 + 9 for the name, 8 for the float
  main.declarations = {{"ENDIF", 2, 0x1B}};
  main.code = hex("76");
  fixture::Module m;
  m.path = "C:\\Case.opl";
  m.procedures = {other, main};
  std::vector<uint8_t> bytes = kestren::write_module(m.records());
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(bytes), "case.opo");
  kestren::CheckedSource checked = kestren::checked_source(module, {});
  EXPECT_EQ(checked.report.status(), 2);
  EXPECT_EQ(checked.forms,
            (std::vector<kestren::CodeForm>{kestren::CodeForm::Structured, kestren::CodeForm::Listing}));
  EXPECT_EQ(checked.translations, 3);
  ASSERT_EQ(checked.report.problems.size(), 1u) << problems(checked.report);
  EXPECT_EQ(checked.report.problems[0].procedure, "MAIN");
  EXPECT_NE(checked.report.problems[0].reason.find("its source does not translate: rebuilt.opl:6:"),
            std::string::npos)
      << problems(checked.report);
  EXPECT_TRUE(checked.report.module_problems.empty()) << problems(checked.report);
}

}  // namespace
