// The translator, in process: hand-written sources for each construct with
// the module they must give, described with the module builder; and the
// errors a user meets, with their line, column and message.
#include "translate/translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "kit/module_builder.h"
#include "module_difference.h"
#include "objfile/codepage.h"
#include "objfile/module_writer.h"
#include "optable/builtin_tables.h"
#include "procedure/stack_depth.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translation.h"

namespace {

using fixture::ARRAY;
using fixture::FLOAT;
using fixture::hex;
using fixture::INT;
using fixture::LONG;
using fixture::STRING;

kestren::TranslateResult translate(const std::string& source, const fixture::Headers& includes = {}) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  options.recorded_path = "C:\\Module.opl";
  options.include = fixture::headers_named(includes);
  return kestren::translate(source, options);
}

std::string errors_of(const kestren::TranslateResult& r) {
  std::string text;
  for (const std::string& line : r.errors) text += line + "\n";
  return text;
}

// The translation of `source` is the module `expected` describes, record by
// record and byte by byte; and each procedure's stack depth is what the
// translator's count gives when replayed over its code.
void expect_module(const std::string& source, const fixture::Module& expected,
                   const fixture::Headers& includes = {}, const kestren::OpxSignatures& opx = nullptr) {
  kestren::TranslateResult r = translate(source, includes);
  ASSERT_TRUE(r.ok()) << errors_of(r);
  kestren::Module records = expected.records();
  EXPECT_EQ(fixture::first_difference(records, r.records), "");
  EXPECT_EQ(r.module, kestren::write_module(records));
  static const kestren::OpTable oplcmd = kestren::table_from_text(kestren::builtin_oplcmd_tab());
  for (const kestren::Procedure& p : r.records.procedures) {
    kestren::StackDepth replay = kestren::translator_stack_depth(p, kestren::decode_code(p.code, oplcmd),
                                                                 kestren::OpSourceTable::builtin(), opx);
    EXPECT_TRUE(replay.complete()) << p.name << ": " << replay.problem << " at " << replay.offset;
    EXPECT_EQ(replay.max_depth, p.stack_depth) << p.name;
  }
}

fixture::Procedure procedure(const std::string& name, uint16_t line, uint16_t frame, uint16_t depth,
                             const std::string& code) {
  fixture::Procedure p;
  p.name = name;
  p.line = line;
  p.stack_size = frame;
  p.local_stack = depth;
  p.code = hex(code);
  return p;
}

TEST(Translate, TheSmallestModule) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, 0x12, 0, "76")};
  expect_module("PROC main:\nENDP\n", m);
  // \r\n line ends and a final \x1a give the same module.
  expect_module("PROC Main:\r\nENDP\r\n\x1a", m);
}

// Globals, calls, locals, parameters and externals each get their part of
// the frame; strings and arrays their fixups.
TEST(Translate, FrameLayoutTablesAndFixups) {
  fixture::Procedure main = procedure("MAIN", 0, 0x5d, 10,
                                      "05 53 00 00 2d 00 7b 85"                 // total&=count%
                                      "03 58 00 4f 03 4f 02 4f 00 53 26 00 83"  // show$:(t$,2)
                                      "76");
  main.declarations = {{"COUNT%", INT, 0x2d}, {"NAMES$", STRING | ARRAY, 0x32}};
  main.calls = {{"SHOW$", 2}};
  main.strings = {{0x31, 10}, {0x57, 4}};
  main.arrays = {{0x2f, 3}};
  fixture::Procedure show = procedure("SHOW$", 6, 0x1a, 2,
                                      "0b 12 00 8b 90 08 14 00 88 90 08 16 00 88"  // PRINT s$,n%,count%;
                                      "08 14 00 1b 18 00 8b 92"                    // names$(n%)
                                      "0b 12 00 c0");  // RETURN s$, no default return
  show.parameters = {INT, STRING};                     // the last parameter first
  show.globals = {{"COUNT%", INT}, {"NAMES$", STRING | ARRAY}};
  fixture::Module m;
  m.procedures = {main, show};
  expect_module(
      "PROC main:\n"
      "  GLOBAL count%,names$(3,10)\n"
      "  LOCAL total&,t$(4)\n"
      "  total&=count%\n"
      "  show$:(t$,2)\n"
      "ENDP\n"
      "PROC show$:(s$,n%)\n"
      "  PRINT s$,n%,count%;names$(n%)\n"
      "  RETURN s$\n"
      "ENDP\n",
      m);
}

struct ExpressionCase {
  const char* name;
  const char* statement;
  const char* code;  // without the default return
  uint16_t depth;
};
NAMED_CASES(ExpressionCase)

class Expressions : public testing::TestWithParam<ExpressionCase> {};

// One statement in a procedure with LOCAL i%,l&,f,s$(5): i% at 0x12, l& at
// 0x14, f at 0x18, s$ at 0x21.
TEST_P(Expressions, Code) {
  const ExpressionCase& c = GetParam();
  fixture::Procedure p = procedure("MAIN", 0, 0x27, c.depth, std::string(c.code) + " 76");
  p.strings = {{0x20, 5}};
  fixture::Module m;
  m.procedures = {p};
  expect_module(std::string("PROC main:\n  LOCAL i%,l&,f,s$(5)\n  ") + c.statement + "\nENDP\n", m);
}

INSTANTIATE_TEST_SUITE_P(
    Translate, Expressions,
    testing::Values(
        // Precedence and associativity; brackets write nothing.
        ExpressionCase{"MulBeforeAdd", "i%=1+2*3", "04 12 00 4f 01 4f 02 4f 03 50 48 84", 12},
        ExpressionCase{"Brackets", "i%=(1+2)*3", "04 12 00 4f 01 4f 02 48 4f 03 50 84", 10},
        ExpressionCase{"PowerIsRightAssociative", "i%=2**3**2", "04 12 00 4f 02 4f 03 4f 02 58 58 84", 12},
        ExpressionCase{"MinusAfterPower", "i%=-2**2", "04 12 00 4f 02 4f 02 58 68 84", 10},
        ExpressionCase{"TwoMinusesCancel", "i%=- -i%", "04 12 00 00 12 00 84", 8},
        ExpressionCase{"NotOfAFloatIsAnInteger", "i%=NOT f", "04 12 00 02 18 00 66 84", 14},
        ExpressionCase{"AndOrOneLevelNotTighter", "i%=i%<3 AND l&>0 OR NOT i%",
                       "04 12 00 00 12 00 4f 03 30 01 14 00 4f 00 7b 39 5c 00 12 00 64 60 84", 16},
        // Widening of the smaller operand, narrowing to the target.
        ExpressionCase{"IntPlusLongToFloat", "f=i%+l&", "06 18 00 00 12 00 7b 01 14 00 49 7d 86", 14},
        ExpressionCase{"FloatToLong", "l&=l&-f", "05 14 00 01 14 00 7d 02 18 00 4e 7a 85", 22},
        ExpressionCase{"IntegerDivision", "f=i%/2", "06 18 00 00 12 00 4f 02 54 7c 86", 14},
        ExpressionCase{"NegativeLiteralIsANegation", "l&=-5", "05 14 00 4f 05 68 7b 85", 10},
        ExpressionCase{"Percent", "f=f+10%", "06 18 00 02 18 00 4f 0a 7c 6e 86", 22},
        ExpressionCase{"PercentOfABracketedPower", "f=f-(2**3)%", "06 18 00 02 18 00 4f 02 4f 03 58 7c 6f 86",
                       22},
        ExpressionCase{"PercentResultIsAnOperand", "f=i%*f<5%+1",
                       "06 18 00 00 12 00 7c 02 18 00 52 4f 05 7c 6c 4f 01 7c 4a 86", 22},
        // Strings.
        ExpressionCase{"Concatenation", "s$=\"a\"\"b\"+s$", "07 21 00 2b 03 61 22 62 03 21 00 4b 87", 6},
        ExpressionCase{"StringCompare", "i%=s$<\"b\"", "04 12 00 03 21 00 2b 01 62 33 84", 8},
        // Literals in every spelling, each in its shortest form.
        ExpressionCase{"ByteInteger", "i%=127", "04 12 00 4f 7f 84", 8},
        ExpressionCase{"WordInteger", "i%=200", "04 12 00 28 c8 00 84", 8},
        ExpressionCase{"HexIntegerIsSigned", "i%=$FFFF", "04 12 00 4f ff 84", 8},
        ExpressionCase{"CharacterCode", "i%=%A", "04 12 00 4f 41 84", 8},
        ExpressionCase{"HexLongAsWord", "l&=&7FFF", "05 14 00 63 ff 7f 85", 10},
        ExpressionCase{"DecimalBeyondIntegerIsLong", "l&=40000", "05 14 00 29 40 9c 00 00 85", 10},
        ExpressionCase{"FloatWithoutLeadingDigit", "f=.5", "06 18 00 2a 00 00 00 00 00 00 e0 3f 86", 14},
        ExpressionCase{"FloatWithExponent", "f=1E3", "06 18 00 2a 00 00 00 00 00 40 8f 40 86", 14}),
    fixture::case_name<ExpressionCase>);

// What real OPL source writes and the ER5 translator accepts: each form
// translates to the bytes of the plainer form beside it, and the module
// comes back through kestren-src's source.
struct SpellingCase {
  const char* name;
  const char* written;     // the statements, in PROC main: with the LOCALs below
  const char* equivalent;  // a form that gives the same bytes
};
NAMED_CASES(SpellingCase)

class Spellings : public testing::TestWithParam<SpellingCase> {};

TEST_P(Spellings, AsPlainForm) {
  const SpellingCase& c = GetParam();
  auto program = [](const std::string& body) {
    return "PROC main:\n  LOCAL a%(3),a$(2,5),e&(4),i%,k%,p&,x,s$(5)\n" + body + "\nENDP\n";
  };
  kestren::TranslateResult written = translate(program(c.written));
  kestren::TranslateResult plain = translate(program(c.equivalent));
  ASSERT_TRUE(written.ok()) << errors_of(written);
  ASSERT_TRUE(plain.ok()) << errors_of(plain);
  EXPECT_EQ(written.module, plain.module);
  kestren::SourceReport report;
  std::string rebuilt = kestren::rebuild_source(written.records, {}, report);
  EXPECT_TRUE(report.complete()) << rebuilt;
  kestren::TranslateResult again = translate(rebuilt);
  ASSERT_TRUE(again.ok()) << errors_of(again) << rebuilt;
  EXPECT_EQ(again.module, written.module) << rebuilt;
}

INSTANTIATE_TEST_SUITE_P(
    Translate, Spellings,
    testing::Values(
        // Empty brackets where a reference or ADDR takes an array: element 1.
        SpellingCase{"AddrOfAnIntegerArray", "p&=ADDR(a%())", "p&=ADDR(a%(1))"},
        SpellingCase{"AddrOfAStringArray", "p&=ADDR(a$())", "p&=ADDR(a$(1))"},
        SpellingCase{"AddressOfALongArray", "GETEVENT32 #ADDR(e&())", "GETEVENT32 #ADDR(e&(1))"},
        SpellingCase{"IowWithABuffer", "i%=IOW(i%,8,a%(),#0)", "i%=IOW(i%,8,a%(1),#0)"},
        SpellingCase{"IoaWithTwoArrays", "i%=IOA(1,0,k%,a%(),a%())", "i%=IOA(1,0,k%,a%(1),a%(1))"},
        // A statement straight after ELSE, a nested IF among them.
        SpellingCase{"StatementAfterElse", "IF i%=1 : PRINT 1 : ELSE PRINT 2 : ENDIF",
                     "IF i%=1 : PRINT 1 : ELSE : PRINT 2 : ENDIF"},
        SpellingCase{"IfAfterElse", "IF i% : PRINT 1\nELSE IF k% : PRINT : ENDIF\nENDIF",
                     "IF i% : PRINT 1 : ELSE : IF k% : PRINT : ENDIF : ENDIF"},
        // A simple integer where an integer array goes by reference.
        SpellingCase{"KeyaWithAnInteger", "KEYA(i%,k%)", "KEYA(i%,#ADDR(k%))"},
        SpellingCase{"ParseWithAnInteger", "s$=PARSE$(\"a\",\"b\",k%)", "s$=PARSE$(\"a\",\"b\",#ADDR(k%))"},
        SpellingCase{"GeteventWithAnInteger", "GETEVENT k%", "GETEVENT #ADDR(k%)"},
        // After a percent operator the result is a primary.
        SpellingCase{"PowerAfterPercent", "x=1<2% **3", "x=(1<2%)**3"},
        // The limit of a hexadecimal constant is on its value.
        SpellingCase{"HexLongLeadingZeros", "p&=&00face0ff", "p&=&FACE0FF"},
        SpellingCase{"HexIntegerLeadingZeros", "i%=$0001F", "i%=$1F"},
        // The device editor's non-breaking space (10) and the code page's
        // (A0) are spaces between tokens.
        SpellingCase{"NonBreakingSpaces",
                     "PRINT\x10"
                     "1\xA0:\x10\xA0PRINT 2",
                     "PRINT 1 : PRINT 2"}),
    fixture::case_name<SpellingCase>);

// Conditions of each type, and an IF chain: the jump after a body only where
// an ELSEIF or ELSE follows.
TEST(Translate, IfChainWithLongAndFloatConditions) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, 0x20, 16,
                            "01 14 00 5f 00 45 5b 0c 00"                       // IF l&
                            "04 12 00 4f 01 84 bf 22 00"                       // i%=1
                            "02 18 00 2a 00 00 00 00 00 00 00 00 46 5b 0c 00"  // ELSEIF f
                            "04 12 00 4f 02 84 bf 09 00"                       // i%=2
                            "04 12 00 4f 03 84"                                // ELSE i%=3
                            "76")};
  expect_module(
      "PROC main:\n  LOCAL i%,l&,f\n  IF l&\n    i%=1\n  ELSEIF f\n    i%=2\n  ELSE\n    i%=3\n  "
      "ENDIF\nENDP\n",
      m);
}

TEST(Translate, LoopsBreakAndContinue) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, 0x14, 10,
                            "00 12 00 4f 0a 30 5b 1f 00"  // WHILE i%<10
                            "04 12 00 00 12 00 4f 01 48 84"
                            "00 12 00 4f 05 40 5b 06 00 bf e4 ff"  // IF i%=5 : CONTINUE : ENDIF
                            "bf 06 00"                             // BREAK
                            "bf de ff"                             // ENDWH
                            "04 12 00 00 12 00 4f 01 4c 84"        // DO
                            "00 12 00 4f 03 40 5b 06 00 bf 0f 00"  // IF i%=3 : BREAK : ENDIF
                            "bf 03 00"                             // CONTINUE: to the UNTIL test
                            "00 12 00 4f 00 40 5b e1 ff"           // UNTIL i%=0
                            "76")};
  expect_module(
      "PROC main:\n  LOCAL i%\n  WHILE i%<10\n    i%=i%+1\n    IF i%=5\n      CONTINUE\n    ENDIF\n    "
      "BREAK\n"
      "  ENDWH\n  DO\n    i%=i%-1\n    IF i%=3 : BREAK : ENDIF\n    CONTINUE\n  UNTIL i%=0\nENDP\n",
      m);
}

TEST(Translate, LabelsVectorOnErrAndTrap) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, 0x14, 6,
                            "b1 15 00"                       // ONERR oops
                            "00 12 00 ab 02 00 0a 00 0f 00"  // VECTOR i% / one,two / ENDV
                            "bf 08 00"                       // GOTO two::
                            "04 12 00 bc 94"                 // one:: TRAP INPUT i%
                            "b1 00 00"                       // two:: oops:: ONERR OFF
                            "76")};
  expect_module(
      "PROC main:\n  LOCAL i%\n  ONERR oops\n  VECTOR i%\n    one,two\n  ENDV\n  GOTO two::\none::\n"
      "  TRAP INPUT i%\ntwo:: oops::\n  ONERR OFF\nENDP\n",
      m);
  // A label on the line of the word that ends its block.
  m.procedures = {procedure("MAIN", 0, 0x14, 2, "00 12 00 5b 06 00 bf 03 00 76")};
  expect_module("PROC main:\n  LOCAL i%\n  IF i%\n    GOTO x\n  x:: ENDIF\nENDP\n", m);
  m.procedures = {procedure("MAIN", 0, 0x12, 0, "bf 03 00 76")};
  expect_module("PROC main:\n  GOTO x\nx:: ENDP\n", m);
}

// A keyword is a word where the language lets it be one: a name straight
// before ':' is a procedure, and a word that only stands inside another
// statement may name a variable; a word that begins a statement may not.
TEST(Translate, KeywordsAreNamesWhereTheLanguageLetsThem) {
  struct Case {
    const char* source;
    bool ok;
  };
  const Case cases[] = {
      {"PROC main:\n  endp:\n  while:\nENDP\nPROC endp:\nENDP\nPROC while:\nENDP\n", true},
      {"PROC main:\n  LOCAL on%,byref,all$(3),caption\n  on%=1 : byref=2 : all$=\"x\"\n  CURSOR ON\n"
       "  PRINT on%,byref,all$\nENDP\n",
       true},
      {"PROC main:\n  LOCAL while\nENDP\n", false},
      {"PROC main:\n  LOCAL a\n  a=endif\nENDP\n", false},
      {"PROC main:\n  GOTO print\nENDP\n", false},
  };
  for (const Case& c : cases) {
    kestren::TranslateResult r = translate(c.source);
    EXPECT_EQ(r.ok(), c.ok) << c.source << errors_of(r);
  }
}

// TRAP's byte goes right before the statement's own opcode: after its
// arguments, the left reference of INPUT, the file name of CREATE.
TEST(Translate, TrapComesRightBeforeTheStatementsOpcode) {
  struct Case {
    const char* source;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{
           {"LOCAL a%\n  TRAP INPUT a%", "04 12 00 bc 94 76"},
           {"TRAP RAISE 0", "4f 00 bc b8 76"},
           {"TRAP CLOSE", "bc a1 76"},
           {"TRAP DELETE \"x\"", "2b 01 78 bc a7 76"},
           {"TRAP CREATE \"f\",A,n%", "2b 01 66 bc a5 00 00 02 4e 25 ff 76"},
       }) {
    SCOPED_TRACE(c.source);
    kestren::TranslateResult r = translate(std::string("PROC main:\n  ") + c.source + "\nENDP\n");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.records.procedures[0].code, hex(c.code));
  }
}

// The stack depth the ER5 translator records, for sources whose bytes decide
// the rule (the "attested" ones: the same pattern is in a module of the ER5
// translator) and the ones the rule predicts. The header comes from the
// translator's count replayed over the code; where the other translator
// records more (S5-S10, S14-S17) it is the ER5 value that is right.
TEST(Translate, StackDepthsTheEr5TranslatorRecords) {
  struct Case {
    const char* name;
    const char* source;  // PROC main's body, or a whole module when it starts with PROC
    uint16_t depth;      // of the first procedure
  };
  for (const Case& c : std::vector<Case>{
           {"S1", "LOCAL a%\n a%=1", 8},
           {"S2", "PRINT \"Hello World\"", 0},
           {"S3", "LOCAL s$(20)\n s$=\"abc\"+\"def\"", 6},
           {"S4", "LOCAL f\n f=1.5", 14},
           {"S5", "LOCAL h%,f%,stat%,a1&,a2\n IOA(h%,f%,stat%,a1&,a2)", 18},
           {"S6", "LOCAL e%,b%(6),d%\n e%=IOW(-1,7,b%(1),d%)", 20},
           {"S7", "LOCAL s%,k%(2)\n KEYA(s%,k%())", 10},
           {"S8", "LOCAL s%,ev&(16)\n GETEVENTA32 s%,ev&()", 10},
           {"S9", "LOCAL s&,y%,m%,d%,h%,mi%,se%,yd%\n SECSTODATE s&,y%,m%,d%,h%,mi%,se%,yd%", 34},
           {"S10", "LOCAL x\n gLINEBY 1E2*COS(x),1E2*SIN(x)", 18},
           {"S11", "LOCAL i%,x\n i%=x*40", 22},
           {"S12", "PROC main:\n drawbar:(1,0,0,0,0)\nENDP\nPROC drawbar:(a%,b%,c%,d%,e%)\nENDP\n", 20},
           {"S13", "PROC main:\n s2:\nENDP\nPROC s2:\nENDP\n", 8},
           {"S14", "LOCAL ev&(16),x%,y%\n gSETWIN ev&(8)-x%,ev&(9)-y%", 10},
           {"S15", "LOCAL l%(16)\n gPEEKLINE 0,1,2,l%(),4", 14},
           {"S16",
            "PROC main:\n LOCAL b%,n%\n memcpy:(ADDR(b%),ADDR(n%),2)\nENDP\nPROC memcpy:(a&,b&,n%)\nENDP\n",
            16},
           {"S17", "LOCAL r%,h%,b$(32)\n r%=IOREAD(h%,ADDR(b$)+1,32)", 16},
           {"S18", "LOCAL a%\n TRAP INPUT a%", 6},
           {"S19", "PROC main:\n @(\"s2\"):(1)\nENDP\nPROC s2:(a%)\nENDP\n", 8},
           {"S20", "PROC s20%:\n gIPRINT \"x\"\nENDP\n", 0},
           {"S21", "PRINT DOW(DAY,MONTH,YEAR)", 6},
           {"S22", "RETURN 1/0", 8},
           {"S23", "", 0},
           {"S24", "A.fflt=3.14", 14},
           {"S25", "LOCAL a%,b%\n IF a%=1 AND b%=2 : ENDIF", 6},
           {"S26",
            "DECLARE OPX MYOPX,&10001234,$100\n myfn&:(a&,b&) : 29\nEND DECLARE\n"
            "PROC main&:\n RETURN myfn&:(1,3)\nENDP\n",
            8},
           {"S27", "LOCAL x&,ev&(16)\n x&=ev&(1)", 10},
           {"S28", "LOCAL f,i%\n f=i%", 14},
           {"S29", "LOCAL a%,b%,c%,d%,e%\n a%=b%*c%+d%*e%", 12},
           {"S30", "LOCAL x&\n x&=1", 10},
       }) {
    SCOPED_TRACE(c.name);
    std::string source = c.source;
    bool whole = source.rfind("PROC", 0) == 0 || source.rfind("DECLARE", 0) == 0;
    if (!whole) source = "PROC main:\n " + source + "\nENDP\n";
    kestren::TranslateResult r = translate(source);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.records.procedures[0].stack_depth, c.depth);
  }
}

// What a call knows of its callee: an EXTERNAL declaration and a PROC
// defined earlier convert the arguments; otherwise the first call declares
// the signature from the argument types, for the rest of the procedure.
TEST(Translate, CallsAndTheSignaturesTheyKnow) {
  fixture::Procedure main =
      procedure("MAIN", 1, 0x25, 14,
                "4f 01 7b 4f 01 2b 01 78 4f 03 53 12 00 80"                 // ext%:(1,"x"): declared
                "4f 01 4f 00 2a 00 00 00 00 00 00 04 40 4f 02 53 18 00 82"  // later:(1,2.5): unknown
                "4f 03 4f 00 4f 04 7c 4f 02 53 18 00 82"                    // later:(3,4): as declared above
                "53 1f 00 82"                                               // main: itself
                "2b 03 65 78 74 4f 05 4f 00 6b 01 25 80"                    // @%("ext"):(5)
                "76");
  main.calls = {{"EXT%", 2}, {"LATER", 2}, {"MAIN", 0}};
  fixture::Procedure later = procedure("LATER", 8, 0x16, 0, "76");
  later.parameters = {FLOAT, INT};
  fixture::Module m;
  m.procedures = {main, later};
  expect_module(
      "EXTERNAL ext%:(a&,b$)\nPROC main:\n  ext%:(1,\"x\")\n  later:(1,2.5)\n  later:(3,4)\n  main:\n"
      "  @%(\"ext\"):(5)\nENDP\nPROC later:(a%,b)\nENDP\n",
      m);
}

// An application: its UID in the header; an OPX: arguments converted to the
// declared types, BYREF as an address, no type bytes.
TEST(Translate, ApplicationAndOpx) {
  fixture::Module m;
  m.id1 = 0x10000074;
  m.id2 = 0x10001234;
  m.word3 = 0x3019A618;
  m.opx = std::vector<fixture::Opx>{{"DATE", 0x1000025A, 0x101}};
  m.procedures = {
      procedure("MAIN", 7, 0x16, 12,
                "05 12 00 ff 18 00 0b 00 85"                                      // t&=DTNow&:
                "05 12 00 57 00 2a 00 00 00 00 00 00 f8 3f 79 ff 18 00 0c 00 82"  // DTSet:(t&,1.5)
                "76")};
  expect_module(
      "APP demo,&10001234\n  CAPTION \"Demo\",1\nENDA\nDECLARE OPX DATE,&1000025A,$101\n  DTNow&: : 11\n"
      "  DTSet:(BYREF t&,v%) : 12\nEND DECLARE\nPROC main:\n  LOCAL t&\n  t&=DTNow&:\n  "
      "DTSet:(t&,1.5)\nENDP\n",
      m, {}, [](uint8_t, uint16_t ordinal) -> std::optional<kestren::OpxSignature> {
        if (ordinal == 11) return kestren::OpxSignature{0, kestren::ValueType::Long};
        return kestren::OpxSignature{2, kestren::ValueType::Float};
      });
  EXPECT_TRUE(translate("APP demo,&10001234\nENDA\nPROC main:\nENDP\n").application);
  // After INCLUDE and CONST lines, its UID a CONST.
  kestren::TranslateResult app = translate("INCLUDE \"uid.oph\"\nAPP demo,KUid&\nENDA\nPROC main:\nENDP\n",
                                           {{"uid.oph", "CONST KUid&=&10001234\n"}});
  EXPECT_TRUE(app.application) << errors_of(app);
  EXPECT_EQ(app.records.first.uid3, 0x10001234u);
}

// Keyword statements and functions: print separators, q bytes, ON/OFF
// words, the variant chosen by the arguments, defaults the translator
// supplies, by-reference and var arguments.
TEST(Translate, StatementsAndTheirArguments) {
  fixture::Procedure p = procedure("MAIN", 0, 0x28, 20,
                                   "2b 01 61 8b 4f 01 88 90"                             // PRINT "a";1,
                                   "92"                                                  // PRINT
                                   "03 13 00 8f 93"                                      // LPRINT s$
                                   "2b 01 78 d7 d8 4f 02 d4"                             // gPRINT "x",2
                                   "a6 00"                                               // CURSOR OFF
                                   "4f 01 a6 02"                                         // CURSOR 1
                                   "e3 ff"                                               // gUPDATE
                                   "2b 01 74 ec 01"                                      // dINIT "t"
                                   "07 13 00 2b 01 66 4f 00 5f 00 5f 00 5f 00 ed 09"     // dFILE s$,"f",0
                                   "2b 02 4f 4b 4f 0d 2b 02 4e 6f 4f 1b ed 0a 02"        // dBUTTONS
                                   "4f 01 14 1e 00 57 00 4f 01 14 1e 00 57 00 57 23 80"  // KEYA(a%(1),a%())
                                   "4f 01 4f 00 4f 00 4f 01 14 1e 00 57 00 4f 08 4f ff e6"  // gPEEKLINE
                                   "4f 0a 4f 05 c3"                                         // SCREEN 10,5
                                   "07 13 00 c2"                                            // EDIT s$
                                   "be 01"                                                  // USE B
                                   "76");
  p.strings = {{0x12, 8}};
  p.arrays = {{0x1c, 3}};
  fixture::Module m;
  m.procedures = {p};
  expect_module(
      "PROC main:\n  LOCAL s$(8),a%(3),l&\n  PRINT \"a\";1,\n  PRINT\n  LPRINT s$\n  gPRINT \"x\",2\n"
      "  CURSOR OFF\n  CURSOR 1\n  gUPDATE\n  dINIT \"t\"\n  dFILE s$,\"f\",0\n  dBUTTONS "
      "\"OK\",13,\"No\",27\n"
      "  KEYA(a%(1),a%())\n  gPEEKLINE 1,0,0,a%(),8\n  SCREEN 10,5\n  EDIT s$\n  USE B\nENDP\n",
      m);
}

// Functions: the array and list forms of MAX, an unsigned argument, ADDR of
// a string, the IOOPEN variants chosen by the argument's type, MENU with a
// by-reference argument; menus; variants of OFF and DELETE by count.
TEST(Translate, FunctionsAndTheirForms) {
  fixture::Procedure p =
      procedure("MAIN", 0, 0x38, 22,
                "4f 01 16 14 00 4f 01 16 14 00 4f 03 57 93 00 86"                       // f(1)=MAX(f(),3)
                "4f 02 16 14 00 4f 01 7c 2a 00 00 00 00 00 00 04 40 57 93 02 86"        // f(2)=MAX(1,2.5)
                "04 30 00 01 2c 00 7e 4f 01 57 50 84"                                   // i%=UADD(l&,1)
                "05 2c 00 07 33 00 57 1f 85"                                            // l&=ADDR(s$)
                "04 30 00 04 30 00 57 00 03 33 00 4f 00 57 0d 84"                       // i%=IOOPEN(i%,s$,0)
                "04 30 00 04 30 00 57 00 01 2c 00 4f 00 57 25 84"                       // i%=IOOPEN(i%,l&,0)
                "ea"                                                                    // mINIT
                "2b 04 46 69 6c 65 2b 03 4e 65 77 4f 6e 2b 04 4f 70 65 6e 4f 6f eb 02"  // mCARD
                "04 30 00 04 30 00 57 00 57 3a 84"                                      // i%=MENU(i%)
                "4f 05 b3"                                                              // OFF 5
                "2b 01 61 2b 01 62 ff 1e"                                               // DELETE "a","b"
                "76");
  p.arrays = {{0x12, 3}};
  p.strings = {{0x32, 4}};
  fixture::Module m;
  m.procedures = {p};
  expect_module(
      "PROC main:\n  LOCAL f(3),l&,i%,s$(4)\n  f(1)=MAX(f(),3)\n  f(2)=MAX(1,2.5)\n  i%=UADD(l&,1)\n"
      "  l&=ADDR(s$)\n  i%=IOOPEN(i%,s$,0)\n  i%=IOOPEN(i%,l&,0)\n  mINIT\n"
      "  mCARD \"File\",\"New\",%n,\"Open\",%o\n  i%=MENU(i%)\n  OFF 5\n  DELETE \"a\",\"b\"\nENDP\n",
      m);
}

// A by-reference argument counts as a long (4) after its ADDR, a
// function's (KEYA) and a statement's (GETEVENTA32) alike: both 10.
TEST(Translate, StackDepthOfByReferenceArguments) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 0, 0x1a, 10, "04 18 00 57 00 4f 01 14 14 00 57 00 57 23 80 76")};
  m.procedures[0].arrays = {{0x12, 2}};
  expect_module("PROC main:\n  LOCAL k%(2),s%\n  KEYA(s%,k%())\nENDP\n", m);
  m.procedures = {procedure("MAIN", 0, 0x1e, 10, "04 1c 00 57 00 4f 01 15 14 00 57 00 ff 23 76")};
  m.procedures[0].arrays = {{0x12, 2}};
  expect_module("PROC main:\n  LOCAL k&(2),s%\n  GETEVENTA32 s%,k&()\nENDP\n", m);
}

// Files: field names in the operand, fields as variables.
TEST(Translate, DatabaseFiles) {
  fixture::Procedure p = procedure("MAIN", 0, 0x12, 8,
                                   "2b 01 66 a5 00 00 02 4e 25 03 03 53 54 24 ff"  // CREATE "f",A,n%,st$
                                   "2b 02 4e 25 24 00 4f 01 84"                    // A.n%=1
                                   "2b 03 53 54 24 23 00 8b 92"                    // PRINT a.st$
                                   "bc a1"                                         // TRAP CLOSE
                                   "76");
  fixture::Module m;
  m.procedures = {p};
  expect_module("PROC main:\n  CREATE \"f\",A,n%,st$\n  A.n%=1\n  PRINT a.st$\n  TRAP CLOSE\nENDP\n", m);
}

// EXTERNAL x beside a declaration of the same name and kind, in either
// order: the declaration wins and the EXTERNAL leaves no trace (a real
// program has EXTERNAL char$ then LOCAL char$(1)).
TEST(Translate, ExternalBesideADeclarationOfTheSameName) {
  struct Case {
    const char* with;
    const char* without;
  };
  for (const Case& c : std::vector<Case>{
           {"PROC main:\n  EXTERNAL char$\n  LOCAL char$(1)\n  char$=\"a\"\nENDP\n",
            "PROC main:\n  LOCAL char$(1)\n  char$=\"a\"\nENDP\n"},
           {"PROC main:\n  GLOBAL n%\n  EXTERNAL n%,m%\n  n%=m%\nENDP\n",
            "PROC main:\n  GLOBAL n%\n  n%=m%\nENDP\n"},
           {"PROC main:(p%)\n  EXTERNAL p%\n  PRINT p%\nENDP\n", "PROC main:(p%)\n  PRINT p%\nENDP\n"},
       }) {
    SCOPED_TRACE(c.with);
    kestren::TranslateResult with = translate(c.with), without = translate(c.without);
    ASSERT_TRUE(with.ok()) << errors_of(with);
    ASSERT_TRUE(without.ok()) << errors_of(without);
    EXPECT_EQ(with.module, without.module);
  }
}

// INCLUDE files add their declarations; CONST names are replaced by their
// values (a character code %c among them), typed by the name, the sign
// folded in; the lines of an INCLUDE file do not count.
TEST(Translate, IncludeAndConst) {
  fixture::Module m;
  m.procedures = {procedure("MAIN", 2, 0x12, 8,
                            "2b 01 6e 8b 90 4f ff 88 90 29 90 ee fe ff 89 90"
                            "2a 00 00 00 00 00 00 f8 bf 8a 90 4f 6e 88 92 76")};
  expect_module(
      "INCLUDE \"const.oph\"\nCONST KLocal&=-70000\nPROC main:\n  PRINT "
      "KName$,KNeg%,KLocal&,KF,KNew%\nENDP\n",
      m,
      {{"const.oph",
        "CONST KName$=\"n\"\nCONST KNeg%=-1\nREM nothing else\n\nCONST KF=-1.5\nCONST KNew%=%n\n"}});
}

struct ErrorCase {
  const char* name;
  std::string source;
  std::string message;  // the whole first line
};

// `item` n times, separated by `separator`; with `numbered`, item0, item1 ...
// (before the item's last character).
std::string repeated(const std::string& item, size_t n, const std::string& separator = ",",
                     bool numbered = false) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += (i ? separator : "") +
           (numbered ? item.substr(0, item.size() - 1) + std::to_string(i) + item.back() : item);
  return out;
}
NAMED_CASES(ErrorCase)

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, Report) {
  const ErrorCase& c = GetParam();
  kestren::TranslateResult r = translate(c.source);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.module.empty());
  EXPECT_EQ(r.errors.front(), c.message) << errors_of(r);
}

INSTANTIATE_TEST_SUITE_P(
    Translate, Errors,
    testing::Values(
        ErrorCase{"MissingEndif", "PROC main:\n  IF 1\n    PRINT 1\nENDP\n",
                  "t.opl:4:1: ENDIF expected, found 'ENDP'"},
        ErrorCase{"MissingEndp", "PROC main:\n  PRINT 1\n", "t.opl:1:1: PROC MAIN without ENDP"},
        ErrorCase{"EndwhWithoutWhile", "PROC main:\n  ENDWH\nENDP\n", "t.opl:2:3: ENDWH without WHILE"},
        ErrorCase{"BreakOutsideALoop", "PROC main:\n  BREAK\nENDP\n",
                  "t.opl:2:3: BREAK outside a loop (WHILE or DO)"},
        ErrorCase{"UndefinedLabel", "PROC main:\n  GOTO nowhere\nENDP\n",
                  "t.opl:2:8: undefined label NOWHERE"},
        ErrorCase{"LabelTwice", "PROC main:\nx::\nx::\nENDP\n", "t.opl:3:1: label X:: defined twice"},
        ErrorCase{"VariableTwice", "PROC main:\n  LOCAL a%\n  GLOBAL a%\nENDP\n",
                  "t.opl:3:10: variable A% declared twice"},
        ErrorCase{"ConstantAsVariable", "CONST KA%=1\nPROC main:\n  LOCAL KA%\nENDP\n",
                  "t.opl:3:9: KA% is a constant and cannot be a variable name"},
        ErrorCase{"KeywordAsVariable", "PROC main:\n  LOCAL print%,get\nENDP\n",
                  "t.opl:2:16: GET is a keyword and cannot be a variable name"},
        ErrorCase{"ProcedureTwice", "PROC a:\nENDP\nPROC A:\nENDP\n", "t.opl:3:6: procedure A defined twice"},
        ErrorCase{"WrongArgumentCount", "PROC main:\n  BEEP 1\nENDP\n",
                  "t.opl:2:3: wrong number of arguments for BEEP (1 written)"},
        ErrorCase{"WrongArgumentType", "PROC main:\n  BEEP 1,\"x\"\nENDP\n",
                  "t.opl:2:10: a number is needed (argument 2 of BEEP)"},
        ErrorCase{"NotAVariable", "PROC main:\n  INPUT 1\nENDP\n",
                  "t.opl:2:9: variable expected, found number"},
        ErrorCase{"KnownSignatureCount", "PROC p:(a%)\nENDP\nPROC main:\n  p:(1,2)\nENDP\n",
                  "t.opl:4:3: wrong number of arguments for P: 1 expected, 2 written"},
        ErrorCase{"StringAndNumber", "PROC main:\n  PRINT \"x\"+1\nENDP\n",
                  "t.opl:2:12: type mismatch: a string and a number"},
        ErrorCase{"AssignmentType", "PROC main:\n  LOCAL x%\n  x%=\"a\"\nENDP\n",
                  "t.opl:3:6: type mismatch: the assignment to X% needs an integer, not a string"},
        ErrorCase{"StringCondition", "PROC main:\n  IF \"a\"\n  ENDIF\nENDP\n",
                  "t.opl:2:6: a condition must be a number, not a string"},
        ErrorCase{"ParameterAssigned", "PROC p:(a%)\n  a%=1\nENDP\n",
                  "t.opl:2:3: parameter A% cannot be assigned to"},
        ErrorCase{"StringTooLong", "PROC main:\n  PRINT \"" + std::string(256, 'x') + "\"\nENDP\n",
                  "t.opl:2:9: string too long (256 characters, at most 255)"},
        ErrorCase{"StringLengthTooBig", "PROC main:\n  LOCAL s$(256)\nENDP\n",
                  "t.opl:2:12: string length of S$ must be 1 to 255"},
        ErrorCase{"StringWithoutLength", "PROC main:\n  LOCAL s$\nENDP\n",
                  "t.opl:2:11: string length expected: S$(length)"},
        ErrorCase{"UnterminatedString", "PROC main:\n  PRINT \"abc\nENDP\n",
                  "t.opl:2:9: missing closing '\"' of the string"},
        ErrorCase{"TrapNotTrappable", "PROC main:\n  TRAP PRINT 1\nENDP\n",
                  "t.opl:2:8: TRAP cannot be used with this statement"},
        ErrorCase{"UndeclaredWithDeclareExternal", "DECLARE EXTERNAL\nPROC main:\n  PRINT x%\nENDP\n",
                  "t.opl:3:9: variable X% is not declared (DECLARE EXTERNAL is in force)"},
        ErrorCase{"UndeclaredProcWithDeclareExt",
                  "DECLARE EXTERNAL\nEXTERNAL known:\nPROC main:\n  EXTERNAL x%\n  x%=1\n  known:\n  "
                  "later:\nENDP\n",
                  "t.opl:7:3: procedure LATER is not declared (DECLARE EXTERNAL is in force)"},
        ErrorCase{"IncludeNotFound", "INCLUDE \"nope.oph\"\nPROC main:\nENDP\n",
                  "t.opl:1:9: cannot include \"nope.oph\""},
        ErrorCase{"StatementOutsideProc", "PRINT 1\n",
                  "t.opl:1:1: statement outside a procedure: PROC expected, found 'PRINT'"},
        ErrorCase{"PercentAfterEqual", "PROC main:\n  PRINT 1=2%\nENDP\n",
                  "t.opl:2:12: '%' may only follow the right operand of <, >, +, -, * or /"},
        ErrorCase{"PercentAfterPower", "PROC main:\n  PRINT 1+2**3%\nENDP\n",
                  "t.opl:2:15: '%' may only follow the right operand of <, >, +, -, * or /"},
        ErrorCase{"AppAfterAProc", "PROC main:\nENDP\nAPP demo,&10001234\nENDA\n",
                  "t.opl:3:1: APP must come before the first PROC"},
        ErrorCase{
            "NumberWithASuffix", "PROC main:\n  PRINT 2&\nENDP\n",
            "t.opl:2:10: hexadecimal digits expected after '&' (a number takes no type suffix: a long is "
            "&hex, or decimal beyond 32767)"},
        ErrorCase{"NumberWithTwoPoints", "PROC main:\n  PRINT 1.2.3\nENDP\n", "t.opl:2:9: bad number: 1.2.3"},
        ErrorCase{"UnknownCharacter", "PROC main:\n  PRINT 1 ? 2\nENDP\n",
                  "t.opl:2:11: unexpected character '?'"},
        ErrorCase{"CommentOfAnotherLanguage", "PROC main:\n  PRINT 1 ' one\nENDP\n",
                  "t.opl:2:11: unexpected character ''' (a comment begins with REM)"},
        ErrorCase{"UnknownKeyword", "PROC main:\n  PRNT \"x\"\nENDP\n", "t.opl:2:3: unknown keyword PRNT"},
        ErrorCase{"CallWithoutColon", "PROC main:\n  tidy\nENDP\nPROC tidy:\nENDP\n",
                  "t.opl:2:3: unknown keyword TIDY (a procedure is called as TIDY:)"},
        ErrorCase{"AssignmentWithoutEqual", "PROC main:\n  LOCAL a%\n  a% 5\nENDP\n",
                  "t.opl:3:6: '=' expected after A%, found number"},
        ErrorCase{"DeclarationAfterAStatement", "PROC main:\n  LOCAL a%\n  a%=1\n  LOCAL b%\nENDP\n",
                  "t.opl:4:3: LOCAL must come before the procedure's statements"},
        ErrorCase{"VectorWithoutEndv", "PROC main:\n  VECTOR 1\n    a\n  PRINT 1\na::\nENDP\n",
                  "t.opl:2:3: VECTOR without ENDV"},
        ErrorCase{"StatementArgumentsInBrackets", "PROC main:\n  BEEP(5,300)\nENDP\n",
                  "t.opl:2:9: ')' expected, found ',': the arguments of BEEP are written without brackets"},
        ErrorCase{"CallArgumentsWithoutBrackets", "PROC main:\n  p:1,2\nENDP\n",
                  "t.opl:2:5: the arguments of P: go in brackets: P:(...)"},
        ErrorCase{"KeywordStraightBeforeAColon", "PROC main:\n  CLS:PRINT 1\nENDP\n",
                  "t.opl:2:3: CLS: is read as a procedure call (a name straight before ':'): statements are "
                  "separated by ' : '"},
        ErrorCase{"ExternalTwice", "PROC main:\n  EXTERNAL x%\n  EXTERNAL x%\nENDP\n",
                  "t.opl:3:12: variable X% declared twice"},
        ErrorCase{"ExternalProcedureTwice", "EXTERNAL p:(a%)\nEXTERNAL p:(a$)\nPROC main:\nENDP\n",
                  "t.opl:2:10: procedure P declared again with other parameters"},
        ErrorCase{"ProcedureUnlikeItsExternal", "EXTERNAL p:(a%)\nPROC main:\nENDP\nPROC p:(a%,b%)\nENDP\n",
                  "t.opl:4:6: the parameters of P differ from its EXTERNAL declaration"},
        // The limits of the module's fields.
        ErrorCase{"TooManyParameters", "PROC p:(" + repeated("a%", 256, ",", true) + ")\nENDP\n",
                  "t.opl:1:1429: more than 255 parameters"},
        ErrorCase{"TooManyArguments", "PROC main:\n  p:(" + repeated("1", 256) + ")\nENDP\n",
                  "t.opl:2:516: more than 255 arguments"},
        ErrorCase{"ProcedureBeyondTheLastLine", std::string(65536, '\n') + "PROC main:\nENDP\n",
                  "t.opl:65537:1: PROC on line 65537: a module records the lines of procedures up to 65536"},
        ErrorCase{
            "NestedTooDeeply",
            "PROC main:\n" + repeated("IF 1", 202, "\n") + "\n" + repeated("ENDIF", 202, "\n") + "\nENDP\n",
            "t.opl:203:1: statements nested too deeply (more than 200 levels)"},
        // Columns count characters: "\xC3\xA9" is one.
        ErrorCase{"CharacterNotInTheCodePage", "PROC main:\n  PRINT \"\xC3\xA9\xC5\x81\"\nENDP\n",
                  "t.opl:2:11: character U+0141 (\xC5\x81) is not in the device's code page (1252)"},
        ErrorCase{"LetterAbove127InAName", "PROC main:\n  \xB5=1\nENDP\n",
                  "t.opl:2:3: names are made of A-Z, 0-9, _ and the type suffix"},
        ErrorCase{"HexLongTooLarge", "PROC main:\n  PRINT &0001FFFFFFFF\nENDP\n",
                  "t.opl:2:9: hexadecimal constant too large (more than &FFFFFFFF)"},
        ErrorCase{"HexIntegerTooLarge", "PROC main:\n  PRINT $10000\nENDP\n",
                  "t.opl:2:9: hexadecimal constant too large (more than $FFFF)"},
        ErrorCase{"NoProcedure", "", "t.opl:1:1: no procedure: a module needs at least one PROC"},
        ErrorCase{"Series3StatementForEr5", "PROC main:\n  SETNAME \"x\"\nENDP\n",
                  "t.opl:2:3: unknown keyword SETNAME (a keyword of another target's OPL: see --target)"},
        // Hostile input: what the later stages would recurse over is counted
        // in the parser, and what a message echoes stays one short line.
        ErrorCase{"ALongChainOfOperators",
                  "PROC main:\n  LOCAL x%\n  x%=1" + repeated("+1", 40000, "") + "\nENDP\n",
                  "t.opl:3:2055: expression nested too deeply (more than 1024 levels)"},
        ErrorCase{
            "CallsNestedTooDeeply",
            "PROC main:\n  PRINT " + repeated("ABS(", 1100, "") + "1" + std::string(1100, ')') + "\nENDP\n",
            "t.opl:2:5433: expression nested too deeply (more than 1024 levels)"},
        ErrorCase{
            "ReferencesNestedTooDeeply",
            "PROC main:\n  p:(" + repeated("#p:(", 3000, "") + "1" + std::string(3001, ')') + "\nENDP\n",
            "t.opl:2:5135: expression nested too deeply (more than 1024 levels)"},
        // Each statement and each operand writes a byte at least: reading
        // stops where the procedure is sure to be past 65535 bytes.
        ErrorCase{"TooMuchCodeStopsReading",
                  "PROC main:\n  LOCAL x%\n" + repeated("  x%=1", 30000, "\n") + "\nENDP\n",
                  "t.opl:21848:3: procedure MAIN has too much code (more than 65535 bytes)"},
        ErrorCase{"AHugeName", "PROC main:\n  " + std::string(100000, 'a') + "\nENDP\n",
                  "t.opl:2:3: name too long (more than 32 characters): " + std::string(64, 'A') + "..."},
        ErrorCase{"ControlBytesInAName", "INCLUDE \"a\x1b[2Jb\x7f\"\nPROC main:\nENDP\n",
                  "t.opl:1:9: cannot include \"a\\x1b[2Jb\\x7f\""}),
    fixture::case_name<ErrorCase>);

// Expressions as tall as the limit allows translate, each way of nesting:
// a chain of operators, operators nested to the right, functions, unary
// operators, and brackets, which add no level of their own.
TEST(Translate, ExpressionsAsTallAsTheLimit) {
  const std::string chain = "1" + repeated("+1", 1023, "");
  const std::string right = repeated("1+(", 1023, "") + "1" + std::string(1023, ')');
  const std::string calls = repeated("ABS(", 1023, "") + "1" + std::string(1023, ')');
  const std::string unary = repeated("-(NOT ", 511, "") + "1" + std::string(511, ')');
  const std::string brackets = std::string(1200, '(') + "1" + std::string(1200, ')');
  for (const std::string& e : {chain, right, calls, unary, brackets}) {
    kestren::TranslateResult r = translate("PROC main:\n  LOCAL x%\n  x%=" + e + "\nENDP\n");
    EXPECT_TRUE(r.ok()) << errors_of(r);
  }
}

// At most 20 errors, then one line that says where translation stopped.
TEST(Translate, StopsAfterTwentyErrors) {
  std::string source = "PROC main:\n";
  for (int i = 0; i < 30; ++i) source += "  BEEP\n";
  kestren::TranslateResult r = translate(source + "ENDP\n");
  ASSERT_EQ(r.errors.size(), 21u);
  EXPECT_EQ(r.errors[19], "t.opl:21:3: wrong number of arguments for BEEP (0 written)");
  EXPECT_EQ(r.errors[20], "t.opl:22:3: too many errors, translation stopped");
}

// One line per error, in source order; a bad line does not hide the next.
TEST(Translate, ReportsEveryBadLine) {
  kestren::TranslateResult r = translate("PROC main:\n  PRINT (1\n  BEEP\n  GOTO x\nENDP\n");
  EXPECT_EQ(errors_of(r),
            "t.opl:2:11: ')' expected, found end of line\n"
            "t.opl:3:3: wrong number of arguments for BEEP (0 written)\n"
            "t.opl:4:8: undefined label X\n");
  // The checker's errors, found once the procedure is read, among the
  // parser's; one message for one mistake.
  r = translate("PROC main:\n  LOCAL b&(2)\n  GOTO x\n  PRINT ABS(b&())\n  PRINT (1\nENDP\n");
  EXPECT_EQ(errors_of(r),
            "t.opl:3:8: undefined label X\n"
            "t.opl:4:13: an index is needed in B&()\n"
            "t.opl:5:11: ')' expected, found end of line\n");
  // After a bad PROC line its body is still read as a procedure's.
  r = translate("PROC main\n  PRINT 1\nENDP\nPROC b:\n  BEEP\nENDP\n");
  EXPECT_EQ(errors_of(r),
            "t.opl:1:6: ':' expected straight after the procedure name\n"
            "t.opl:5:3: wrong number of arguments for BEEP (0 written)\n");
}

// A call before its procedure's PROC passes the arguments as they are; one
// that does not match the PROC translates, with a warning, since it fails
// when it runs.
TEST(Translate, WarnsOfCallsThatDoNotMatchALaterProc) {
  kestren::TranslateResult r = translate(
      "PROC main:\n  LOCAL x\n  x=sq:(3)\n  two:(1)\n  ok:(\"a\")\nENDP\n"
      "PROC sq:(v)\n  RETURN v*v\nENDP\nPROC two:(a,b%)\nENDP\nPROC ok:(s$)\nENDP\n");
  ASSERT_TRUE(r.ok()) << errors_of(r);
  EXPECT_EQ(
      r.warnings,
      (std::vector<std::string>{
          "t.opl:3:5: warning: argument 1 of SQ: is an integer, but PROC SQ (line 7) takes a float: the "
          "call fails when it runs (an EXTERNAL SQ:(...) before the call converts it)",
          "t.opl:4:3: warning: TWO: is called with 1 argument, but PROC TWO (line 10) takes 2: the "
          "call fails when it runs"}));
  r = translate("EXTERNAL sq:(v)\nPROC main:\n  PRINT sq:(3)\nENDP\nPROC sq:(v)\n  RETURN v*v\nENDP\n");
  EXPECT_TRUE(r.ok() && r.warnings.empty()) << errors_of(r);
  // The type suffix is part of a procedure's name.
  r = translate("PROC sq%:(v%)\n  RETURN v%*v%\nENDP\nPROC main:\n  PRINT sq:(3)\nENDP\n");
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{"t.opl:5:9: warning: SQ: is not a procedure of this module, SQ%: is "
                                     "(the type suffix is part of the name; an EXTERNAL SQ says it is in "
                                     "another module)"});
}

// Each file is looked at alone: well-formed UTF-8 (a byte order mark
// skipped) is read as UTF-8 and its strings written in code page 1252; other
// bytes are taken as they are, and --charset=cp1252 takes every file so.
TEST(Translate, ReadsUtf8SourceAsTheDevicesCodePage) {
  auto module_of = [](const std::string& source, kestren::TranslateOptions::Charset charset,
                      const fixture::Headers& includes = {}) {
    kestren::TranslateOptions options;
    options.file_name = "t.opl";
    options.charset = charset;
    options.include = fixture::headers_named(includes);
    kestren::TranslateResult r = kestren::translate(source, options);
    EXPECT_TRUE(r.ok()) << errors_of(r);
    return r.module;
  };
  const auto detect = kestren::TranslateOptions::Charset::Detect;
  const auto bytes = kestren::TranslateOptions::Charset::Cp1252;
  const std::string cp1252 = "PROC main:\n  PRINT \"caf\xE9 \xA3\x80\"\nENDP\n";
  const std::string utf8 = "PROC main:\n  PRINT \"caf\xC3\xA9 \xC2\xA3\xE2\x82\xAC\"\nENDP\n";
  const std::vector<uint8_t> expected = module_of(cp1252, bytes);
  EXPECT_EQ(module_of(utf8, detect), expected);
  EXPECT_EQ(module_of("\xEF\xBB\xBF" + utf8, detect), expected);
  const std::string ascii = "PROC main:\n  PRINT \"cafe\"\nENDP\n";
  EXPECT_EQ(module_of("\xEF\xBB\xBF" + ascii, detect), module_of(ascii, bytes));  // the mark skipped
  EXPECT_EQ(module_of(cp1252, detect), expected);                                 // not UTF-8: byte for byte
  EXPECT_NE(module_of(utf8, bytes), expected);  // the UTF-8 bytes themselves
  // An INCLUDE file is looked at on its own.
  EXPECT_EQ(module_of("INCLUDE \"k.oph\"\nPROC main:\n  PRINT KA$,\"\xE9\"\nENDP\n", detect,
                      {{"k.oph", "CONST KA$=\"\xC3\xA9\"\n"}}),
            module_of("\nPROC main:\n  PRINT \"\xE9\",\"\xE9\"\nENDP\n", bytes));
  // Rebuilt, the source is UTF-8 again, and gives the module back.
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  kestren::TranslateResult r = kestren::translate(utf8, options);
  kestren::SourceReport report;
  std::string rebuilt = kestren::rebuild_source(r.records, {}, report);
  EXPECT_NE(rebuilt.find("\"caf\xC3\xA9 \xC2\xA3\xE2\x82\xAC\""), std::string::npos) << rebuilt;
  EXPECT_EQ(module_of(rebuilt, detect), expected);
  kestren::SourceOptions as_bytes;
  as_bytes.cp1252 = true;
  std::string rebuilt_bytes = kestren::rebuild_source(r.records, as_bytes, report);
  EXPECT_NE(rebuilt_bytes.find("\"caf\xE9 \xA3\x80\""), std::string::npos) << rebuilt_bytes;
  EXPECT_EQ(module_of(rebuilt_bytes, bytes), expected);
}

// The code page's 256 bytes and their characters map one to one, the five
// bytes it leaves unassigned (81 8D 8F 90 9D) included, so that any string
// of a module goes to UTF-8 and back unchanged.
TEST(Translate, TheCodePageMapsEveryByteOneToOne) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8 = kestren::cp1252_to_utf8(all);
  EXPECT_TRUE(kestren::is_utf8(utf8));
  std::vector<kestren::Unconvertible> unconvertible;
  EXPECT_EQ(kestren::utf8_to_cp1252(utf8, unconvertible), all);
  EXPECT_TRUE(unconvertible.empty());
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(kestren::cp1252_byte(kestren::cp1252_character(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(kestren::cp1252_character(0x80), U'\u20AC');
  EXPECT_EQ(kestren::cp1252_character(0x81), U'\u0081');
  EXPECT_EQ(kestren::cp1252_byte(U'\u0141'), -1);
  EXPECT_FALSE(kestren::is_utf8("\xC0\x80"));      // an overlong form
  EXPECT_FALSE(kestren::is_utf8("\xED\xA0\x80"));  // a surrogate
}

// A source of ASCII only is read as it is: a byte above 0x7F anywhere (in
// the eight-byte steps or the bytes after them) makes it not ASCII.
TEST(Translate, AsciiIsFoundAtEveryPosition) {
  for (size_t size = 0; size <= 19; ++size) {
    std::string text(size, 'a');
    EXPECT_TRUE(kestren::is_ascii(text)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string high = text;
      high[at] = '\x80';
      EXPECT_FALSE(kestren::is_ascii(high)) << size << " " << at;
    }
  }
}

// A forgotten end of a block is said once, where a word that ends an
// enclosing block ends it (and the inner ones) first, with a note at the
// innermost block left open.
TEST(Translate, AForgottenEndIsOneError) {
  struct Case {
    const char* body;
    const char* errors;
  } cases[] = {
      {"  WHILE x%\n    IF x%\n      BEEP\n  ENDWH\n",
       "t.opl:4:7: wrong number of arguments for BEEP (0 written)\nt.opl:5:3: ENDIF expected, found "
       "'ENDWH'\n"},
      {"  DO\n    WHILE x%\n  UNTIL x%\n", "t.opl:4:3: ENDWH expected, found 'UNTIL'\n"},
      {"  IF x%\n    DO\n  ELSE\n  ENDIF\n", "t.opl:4:3: UNTIL expected, found 'ELSE'\n"},
      {"  IF x%\n    DO\n", "t.opl:4:1: UNTIL expected, found 'ENDP'\n"},
      {"  ENDWH\n  IF x%\n  ENDIF\n  ENDIF\n",
       "t.opl:2:3: ENDWH without WHILE\nt.opl:5:3: ENDIF without IF\n"},
      // The rest of a bad line is skipped, but not a block's end after ' : '.
      {"  IF x% : PRINT (1 : ENDIF\n", "t.opl:2:20: ')' expected, found ':'\n"},
      {"  VECTOR x%\n    a,back\n  ENDV\na::\n",
       "t.opl:3:7: BACK is a keyword and cannot be a label in the VECTOR list: write it as BACK::\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errors_of(translate(std::string("PROC main:\n") + c.body + "ENDP\n")), c.errors) << c.body;
}

}  // namespace
