// Series 3 modules through the rebuilder and the translator: each of the six
// Series 3 rows and the integer words (ADDR's result, addresses, font IDs)
// in both header variants, module-builder fixtures against what kestren-tran
// --target writes; the constructs another target has, refused naming the
// target; and what no Series 3 module has shown, written as REM lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/module_builder.h"
#include "objfile/target.h"
#include "reader/records.h"
#include "tests/harness.h"
#include "tests/module_difference.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

namespace {

using fixture::Bytes;
using fixture::hex;

kestren::TranslateResult translate_for(const std::string& source, const kestren::Target& target) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  options.recorded_path = "s3.txt";
  options.target = &target;
  options.include = [](const std::string&, std::string&, std::string&) { return false; };
  return kestren::translate(source, options);
}

struct Series3Case {
  const char* name;
  const char* statement;  // in PROC main: with LOCAL a%(32)
  const char* code;       // what it translates to, the default return after it
  uint16_t stack_depth;   // the header's count (ADDR's result 2)
};

NAMED_CASES(Series3Case)

class S3Code : public testing::TestWithParam<Series3Case> {};

// Translated for either Series 3 target, the statement is the module the
// builder makes of its code, and that module rebuilt gives a source that is
// proved (status 0), ends with the target, and translates to it again.
TEST_P(S3Code, IsTheBuiltModuleBothWays) {
  const Series3Case& c = GetParam();
  for (const char* name : {"s3", "s3a"}) {
    SCOPED_TRACE(name);
    const kestren::Target& target = *kestren::find_target(name);
    std::string source = std::string("PROC main:\n  LOCAL a%(32)\n  ") + c.statement + "\nENDP\n";
    kestren::TranslateResult r = translate_for(source, target);
    ASSERT_TRUE(r.ok()) << r.errors.front();

    fixture::Module expected;
    expected.series3 = true;
    expected.translator = expected.ndtr = target.translator;
    expected.path = "s3.txt";
    fixture::Procedure p;
    p.name = "MAIN";
    p.stack_size = 0x54;
    p.local_stack = c.stack_depth;
    p.arrays = {{0x12, 32}};
    p.code = hex(c.code);
    p.code.push_back(0x76);
    expected.procedures = {p};
    Bytes built = expected.build();
    EXPECT_TRUE(r.module == built) << fixture::first_byte_difference(built, kestren::read_module(built),
                                                                     r.module);

    kestren::Module module = kestren::read_module(built);
    kestren::SourceOptions options;
    options.file = built;
    kestren::CheckedSource checked = kestren::checked_source(module, options);
    EXPECT_EQ(checked.report.status(), 0) << checked.text;
    const std::string last = std::string("REM translate with: kestren-tran --target=") + name + "\n";
    EXPECT_EQ(checked.text.substr(checked.text.size() - last.size()), last) << checked.text;
    EXPECT_TRUE(translate_for(checked.text, target).module == built) << checked.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Row, S3Code,
                         testing::Values(Series3Case{"gINFO", "gINFO a%()", "4f 01 14 14 00 57 00 d0", 6},
                                         Series3Case{"SETNAME", "SETNAME \"x\"", "2b 01 78 ee", 0},
                                         Series3Case{"STATUSWIN", "STATUSWIN ON", "ef 01", 0},
                                         Series3Case{"DIAMINIT", "DIAMINIT 1,\"a\",\"b\"",
                                                     "4f 01 2b 01 61 2b 01 62 ff 02 03", 2},
                                         Series3Case{"DIAMPOS", "DIAMPOS 2", "4f 02 ff 03", 2},
                                         Series3Case{"STATWININFO", "PRINT STATWININFO(1,a%())",
                                                     "4f 01 4f 01 14 14 00 57 00 57 53 88 92", 8},
                                         Series3Case{"GFontInteger", "gFONT 4", "4f 04 ca", 2},
                                         Series3Case{"FontIntegers", "FONT 1,2", "4f 01 4f 02 ff 04", 4},
                                         Series3Case{"AddrInteger", "PRINT PEEK$(ADDR(a%(9)))",
                                                     "4f 09 14 14 00 57 00 57 cf 8b 92", 6}),
                         fixture::case_name<Series3Case>);

struct RefusedCase {
  const char* name;
  std::string source;
  const char* message;  // the first error
};

NAMED_CASES(RefusedCase)

class S3Refuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(S3Refuses, Er5OnlyNamingTheTarget) {
  const RefusedCase& c = GetParam();
  kestren::TranslateResult r = translate_for(c.source, *kestren::find_target("s3a"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.module.empty());
  EXPECT_EQ(r.errors.front(), c.message);
  // The same source is ER5 OPL.
  EXPECT_TRUE(translate_for(c.source, kestren::er5_target).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Er5, S3Refuses,
    testing::Values(RefusedCase{"Statement", "PROC main:\n  LOCAL e&(16)\n  GETEVENT32 e&()\nENDP\n",
                                "t.opl:3:3: GETEVENT32 does not exist for the target s3a"},
                    RefusedCase{"Function", "PROC main:\n  PRINT BOOKMARK\nENDP\n",
                                "t.opl:2:9: BOOKMARK does not exist for the target s3a"},
                    RefusedCase{
                        "OpxDeclaration",
                        "DECLARE OPX date,&1000025d,1\n  DTNOW&: : 1\nEND DECLARE\nPROC main:\nENDP\n",
                        "t.opl:1:13: DECLARE OPX does not exist for the target s3a"},
                    RefusedCase{"Application", "APP demo,&10001234\nENDA\nPROC main:\nENDP\n",
                                "t.opl:1:1: APP does not exist for the target s3a"}),
    fixture::case_name<RefusedCase>);

// What no Series 3 module has shown is written as for ER5, with a warning
// a kind (long and float values are one) at its first statement; ER5 has
// no such warning, and -Wno-unconfirmed silences it.
TEST(Series3Translate, UnconfirmedFormsWarnOnceAKind) {
  const std::string source =
      "PROC main:\n  LOCAL a&,f,i%\n  i%=1\n  a&=70000\n  f=1.5\n  PRINT gCREATEBIT(10,10)\n  f=2\n"
      "  VECTOR i%\n    l1\n  ENDV\n  l1::\nENDP\n";
  for (const char* name : {"s3", "s3a"}) {
    SCOPED_TRACE(name);
    kestren::TranslateResult r = translate_for(source, *kestren::find_target(name));
    ASSERT_TRUE(r.ok()) << r.errors.front();
    EXPECT_FALSE(r.module.empty());
    EXPECT_EQ(
        r.warnings,
        (std::vector<std::string>{
            "t.opl:4:3: warning: no Series 3 module has shown how long and float values are held: written as "
            "for ER5",
            "t.opl:6:3: warning: no Series 3 module has shown how gCREATEBIT is written: written as for ER5",
            "t.opl:8:3: warning: no Series 3 module has shown how VECTOR is written: written as for ER5"}));
  }
  kestren::TranslateOptions quiet;
  quiet.file_name = "t.opl";
  quiet.target = kestren::find_target("s3");
  quiet.warnings = {{"unconfirmed", false}};
  EXPECT_TRUE(kestren::translate(source, quiet).warnings.empty());
  EXPECT_TRUE(translate_for(source, kestren::er5_target).warnings.empty());
}

// A Series 3 keyword's forms are those its modules have shown: another one
// is an error that says so.
TEST(Series3Translate, OnlyTheFormsModulesHaveShown) {
  const std::pair<const char*, const char*> cases[] = {
      {"STATUSWIN OFF",
       "t.opl:2:13: STATUSWIN cannot be followed by OFF (no Series 3 module has shown another form of "
       "STATUSWIN)"},
      {"STATUSWIN ON,1",
       "t.opl:2:3: wrong number of arguments for STATUSWIN (1 written) (no Series 3 module has "
       "shown another form of STATUSWIN)"},
  };
  for (const auto& [statement, message] : cases) {
    kestren::TranslateResult r =
        translate_for(std::string("PROC main:\n  ") + statement + "\nENDP\n", *kestren::find_target("s3"));
    ASSERT_FALSE(r.ok()) << statement;
    EXPECT_EQ(r.errors.front(), message);
  }
}

// The Series 3 keywords are no keywords of ER5 OPL: an ER5 source may name
// a variable after one, as before they were known; a Series 3 source may not.
TEST(Series3Keywords, AreNamesInEr5Source) {
  const std::string source = "PROC main:\n  LOCAL setname,diampos\n  setname=1\n  diampos=setname\nENDP\n";
  kestren::TranslateResult er5 = translate_for(source, kestren::er5_target);
  EXPECT_TRUE(er5.ok()) << er5.errors.front();
  EXPECT_FALSE(translate_for(source, *kestren::find_target("s3")).ok());
}

// What no Series 3 module has shown (another STATUSWIN byte, a long
// constant's width, gCREATEBIT's count byte) is written as REM lines,
// status 2, rather than guessed; the same bytes in an ER5 module are no
// problem or an unknown opcode.
TEST(Series3Rebuild, WhatNoModuleHasShownIsARemLine) {
  struct Unshown {
    const char* code;
    const char* reason;
  };
  for (const Unshown& u : {Unshown{"ef 00", "STATUSWIN"}, Unshown{"29 01 00 01 00 81", "ConstLong"},
                           Unshown{"4f 0a 4f 0a 57 27 02 88 92", "gCREATEBIT"}}) {
    SCOPED_TRACE(u.code);
    fixture::Module m;
    m.series3 = true;
    m.translator = m.ndtr = 0x111F;
    m.path = "s3.txt";
    fixture::Procedure p;
    p.stack_size = 0x12;
    p.local_stack = 4;
    p.code = hex(u.code);
    p.code.push_back(0x76);
    m.procedures = {p};
    Bytes bytes = m.build();
    kestren::Module module = kestren::read_module(bytes);
    kestren::SourceOptions options;
    options.file = bytes;
    kestren::CheckedSource checked = kestren::checked_source(module, options);
    EXPECT_EQ(checked.report.status(), 2);
    ASSERT_EQ(checked.report.problems.size(), 1u) << checked.text;
    EXPECT_NE(checked.report.problems[0].reason.find(u.reason), std::string::npos)
        << checked.report.problems[0].reason;
    EXPECT_NE(checked.text.find("REM"), std::string::npos) << checked.text;
  }
}

}  // namespace
