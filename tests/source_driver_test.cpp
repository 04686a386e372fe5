// kestren-src's command line: the source on standard output, the three exit
// statuses with their standard error, the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/module_builder.h"

namespace {

using fixture::hex;

fixture::Result run_src(const fixture::ScratchDir& dir, const std::vector<std::string>& args) {
  fixture::Launch launch;
  launch.program = KESTREN_SRC_BIN;
  return fixture::run_in(dir.path(), args, launch);
}

fixture::Bytes module_with(const char* code) {
  fixture::Procedure p;
  p.name = "MAIN";
  p.line = 1;
  p.code = hex(code);
  p.stack_size = 0x14;
  fixture::Module m;
  m.procedures.push_back(p);
  return m.build();
}

// The source on standard output, nothing on standard error; a table in the
// current directory changes nothing.
TEST(SourceProgram, WritesTheSource) {
  fixture::ScratchDir dir;
  dir.write("OPLCMD.TAB", std::string("84 ff Nothing 0\n"));
  dir.write("m.opo", module_with("04 12 00 4F 05 84 76"));
  fixture::Result r = run_src(dir, {"m.opo"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL l12%\n\tl12%=5\nENDP\n", r.out);
  EXPECT_EQ("", r.err);

  r = run_src(dir, {"--crlf", "m.opo"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\r\nPROC MAIN:\r\n\tLOCAL l12%\r\n\tl12%=5\r\nENDP\r\n", r.out);
}

// A module that cannot be read: the listing's message, one line, nothing on
// standard output.
TEST(SourceProgram, UnreadableModule) {
  fixture::ScratchDir dir;
  fixture::Bytes whole = module_with("76");
  dir.write("cut.opo", fixture::Bytes(whole.begin(), whole.begin() + 30));
  fixture::Result r = run_src(dir, {"cut.opo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find("cut.opo: unexpected end of file at position 0x")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;

  r = run_src(dir, {"missing.opo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("Cannot open missing.opo: ")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

// Code that cannot be written as OPL: the source with REM lines, status 2,
// one line per procedure.
TEST(SourceProgram, InexpressibleCode) {
  fixture::ScratchDir dir;
  dir.write("bad.opo", module_with("04 12 00 2B 00 84 76"));
  fixture::Result r = run_src(dir, {"bad.opo"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(r.out.find("\tREM cannot be written as OPL: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ENDP\n"), std::string::npos) << r.out;
  EXPECT_EQ("bad.opo: procedure MAIN, code offset 5: the value assigned is string where integer is needed\n", r.err);
}

TEST(SourceProgram, CommandLine) {
  fixture::ScratchDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-x", "m.opo"}, {"a", "b"}, {"-I"}}) {
    fixture::Result r = run_src(dir, args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(r.err.find("usage: kestren-src [-I DIR]... [--crlf] MODULE\n"), std::string::npos) << r.err;
  }
}

}  // namespace
