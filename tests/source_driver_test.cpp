// kestren-src's command line: the source on standard output, the four exit
// statuses with their standard error (0: whole, and proved to give the
// module back byte for byte; 3: whole, and proved to give the module back
// except for the differences named on standard error; 2: part of the code
// could not be expressed and is written as REM lines; 1: fatal), the
// options, and an output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "harness.h"
#include "kit/module_builder.h"
#include "objfile/module_writer.h"
#include "translate/translate.h"
#include "translation.h"

namespace {

using fixture::hex;

fixture::Result run_src(const fixture::ScratchDir& dir, const std::vector<std::string>& args,
                        const fixture::Launch& launch = {}) {
  return fixture::run_program(KESTREN_SRC_BIN, dir, args, launch);
}

// A module of one procedure MAIN (frame 0x14) as a translator writes it;
// `depth` is its header's stack depth.
fixture::Module module_of(const char* code, uint16_t depth) {
  fixture::Procedure p;
  p.name = "MAIN";
  p.line = 1;
  p.code = hex(code);
  p.stack_size = 0x14;
  p.local_stack = depth;
  fixture::Module m;
  m.procedures.push_back(p);
  return m;
}

fixture::Bytes bytes_of(const fixture::Module& m) { return kestren::write_module(m.records()); }

// kestren-src on `m`, written as `name` in `dir`.
fixture::Result src_of(const fixture::ScratchDir& dir, const std::string& name, const fixture::Module& m) {
  dir.write(name, bytes_of(m));
  return run_src(dir, {name});
}

// l12%=5: a reference (6) and an integer (2).
const char kAssignment[] = "04 12 00 4F 05 84 76";

// Status 0: the source on standard output, which translates to the module
// byte for byte, and nothing on standard error; a table in the current
// directory changes nothing.
TEST(SourceProgram, WritesTheSource) {
  fixture::ScratchDir dir;
  dir.write("OPLCMD.TAB", std::string("84 ff Nothing 0\n"));
  fixture::Module m = module_of(kAssignment, 8);
  fixture::Result r = src_of(dir, "m.opo", m);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL l12%\n\tl12%=5\nENDP\n", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(fixture::translation(r.out, m.path) == bytes_of(m))
      << "the source of status 0 translates to other bytes";

  r = run_src(dir, {"--crlf", "m.opo"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\r\nPROC MAIN:\r\n\tLOCAL l12%\r\n\tl12%=5\r\nENDP\r\n", r.out);
}

// A module that cannot be read: the message, one line, nothing on standard
// output.
TEST(SourceProgram, UnreadableModule) {
  fixture::ScratchDir dir;
  fixture::Bytes whole = bytes_of(module_of("76", 0));
  dir.write("cut.opo", fixture::Bytes(whole.begin(), whole.begin() + 30));
  fixture::Result r = run_src(dir, {"cut.opo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find("cut.opo: unexpected end of file at position 0x")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;

  // Without the listing's usage line in it.
  r = run_src(dir, {"missing.opo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find("Cannot open missing.opo: ")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Usage")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

// A source that does not give the module back: status 2, the whole source
// (REM lines for code that cannot be written), one line on standard error
// per module field, then per procedure; a name is written with its control
// bytes escaped.
TEST(SourceProgram, SourceThatDoesNotGiveTheModuleBack) {
  fixture::ScratchDir dir;
  fixture::Result r = src_of(dir, "bad.opo", module_of("04 12 00 2B 00 84 76", 6));
  EXPECT_EQ(2, r.status);
  EXPECT_NE(r.out.find("\tREM cannot be written as OPL: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ENDP\n"), std::string::npos) << r.out;
  EXPECT_EQ("bad.opo: procedure MAIN, code offset 5: the value assigned is string where integer is needed\n",
            r.err);

  fixture::Module m = module_of(kAssignment, 10);
  m.translator = 0x200B;
  m.procedures[0].name = "M\x1b";
  r = src_of(dir, "header.opo", m);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(r.out.find("\tl12%=5\nENDP\n"), std::string::npos) << r.out;
  EXPECT_EQ(
      "header.opo: the translator version is 0x200B, a translation writes 0x200A\n"
      "header.opo: procedure M\\x1b: the name M\\x1b is not one the translator would store\n",
      r.err);

  // The file's own bytes: here two after the end.
  fixture::Bytes padded = bytes_of(module_of(kAssignment, 8));
  padded.insert(padded.end(), {0x1A, 0x1A});
  dir.write("padded.opo", padded);
  r = run_src(dir, {"padded.opo"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL l12%\n\tl12%=5\nENDP\n", r.out);
  EXPECT_EQ("padded.opo: the file has 2 bytes after the end of the module\n", r.err);
}

// Another translator's habits: the module comes out whole, status 3, a line
// on standard error for each difference. A TRAP placed first, before the
// statement's arguments; a stack depth that counts ADDR's result as the
// reference it replaces (12 for KEYA(s%,k%()), where the ER5 translator
// counts 10). A depth that neither count gives stays status 2.
TEST(SourceProgram, AnotherTranslatorsModuleIsStatusThree) {
  fixture::ScratchDir dir;
  fixture::Result r = src_of(dir, "trap.opo", module_of("BC 04 12 00 94 76", 6));
  EXPECT_EQ(3, r.status);
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL l12%\n\tTRAP INPUT l12%\nENDP\n", r.out);
  EXPECT_EQ("trap.opo: procedure MAIN: TRAP at code offset 0 placed as another translator places it\n",
            r.err);
  // Its source gives the module back but for the difference named: the
  // TRAP byte where the ER5 translator places it.
  EXPECT_TRUE(fixture::translation(r.out, module_of("76", 0).path) ==
              bytes_of(module_of("04 12 00 BC 94 76", 6)));

  // KEYA(l18%,l12%()) as a statement; frame 0x1A.
  fixture::Module keya = module_of("04 18 00 57 00 4F 01 14 14 00 57 00 57 23 80 76", 12);
  keya.procedures[0].stack_size = 0x1A;
  keya.procedures[0].arrays = {{0x12, 2}};
  r = src_of(dir, "keya.opo", keya);
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(
      "keya.opo: procedure MAIN: the module records a stack depth of 12 where its source translates to 10 "
      "(made by another translator)\n",
      r.err);

  keya.procedures[0].local_stack = 14;
  r = src_of(dir, "deeper.opo", keya);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "deeper.opo: procedure MAIN: the header records a stack depth of 14 where a translation of this code "
      "records 10\n",
      r.err);
}

const char kUsageLine[] =
    "usage: kestren-src [-I DIR]... [--crlf] [--charset=cp1252] [--app-name NAME] [--free-layout] "
    "[--names FILE | --names-template] MODULE\n";

TEST(SourceProgram, CommandLine) {
  fixture::ScratchDir dir;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-x", "m.opo"}, {"a", "b"}, {"-I"}, {"--help", "m.opo"}}) {
    fixture::Result r = run_src(dir, args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(r.err.find(kUsageLine), std::string::npos) << r.err;
  }
  fixture::Result help = run_src(dir, {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find(kUsageLine)) << help.out;
  EXPECT_EQ("", help.err);
  fixture::Result version = run_src(dir, {"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("kestren-src " KESTREN_VERSION "\n", version.out);
}

// A names file renames made-up names; its mistakes are errors at their
// lines, with no source; --names-template lists every made-up name.
TEST(SourceProgram, NamesFileAndTemplate) {
  fixture::ScratchDir dir;
  dir.write("m.opo", bytes_of(module_of(kAssignment, 8)));
  fixture::Result t = run_src(dir, {"--names-template", "m.opo"});
  EXPECT_EQ(0, t.status) << t.err;
  EXPECT_NE(std::string::npos, t.out.find("\nMAIN.l12% l12%\n")) << t.out;

  dir.write("names.txt", "MAIN.l12% count5%\n");
  fixture::Result r = run_src(dir, {"--names", "names.txt", "m.opo"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL count5%\n\tcount5%=5\nENDP\n", r.out);

  dir.write("bad.txt", "# a comment\nMAIN.l12% PRINT%\nMAIN.l13% x%\n");
  r = run_src(dir, {"--names=bad.txt", "m.opo"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "bad.txt:2: error: 'PRINT%' is a keyword\nbad.txt:3: error: 'l13%' is not a made-up name of procedure "
      "'MAIN'\n",
      r.err);
}

// Standard output full or closed: one line that says so, status 1, and no
// problem lines after it.
#if !defined(_WIN32)
// An -I folder is read for regular files only: a FIFO, links to endless
// devices and a folder named like a header are passed over at once, and the
// source is the one without them.
TEST(SourceProgram, IncludeFoldersReadOnlyRegularFiles) {
  fixture::ScratchDir dir;
  dir.write("m.opo", bytes_of(module_of(kAssignment, 8)));
  std::filesystem::create_directory(dir.path() / "inc");
  ASSERT_EQ(mkfifo((dir.path() / "inc" / "fifo.oxh").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "inc" / "zero.oxh");
  std::filesystem::create_symlink("/dev/urandom", dir.path() / "inc" / "random.oxh");
  std::filesystem::create_directory(dir.path() / "inc" / "folder.oxh");
  fixture::Result r = run_src(dir, {"-I", "inc", "m.opo"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ("\nPROC MAIN:\n\tLOCAL l12%\n\tl12%=5\nENDP\n", r.out);
  EXPECT_EQ("", r.err);
}
#endif

TEST(SourceProgram, OutputThatCannotBeWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: needs /dev/full and a closed standard output";
#else
  fixture::ScratchDir dir;
  dir.write("bad.opo", bytes_of(module_of("04 12 00 2B 00 84 76", 6)));
  fixture::Launch closed;
  closed.in_child = [] { close(1); };
  fixture::Result r = run_src(dir, {"bad.opo"}, closed);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Cannot write the source: Bad file descriptor\n", r.err);
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs /dev/full, which this system does not have";
  fixture::Launch full;
  full.stdout_device = "/dev/full";
  r = run_src(dir, {"bad.opo"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Cannot write the source: No space left on device\n", r.err);
#endif
}

// - reads the module from standard input, whole; an .app's name is then
// --app-name's, or App. The source is UTF-8 unless --charset=cp1252, and is
// checked read back the way it is written (bytes C3 A9 are two characters
// of the code page, not one of UTF-8).
TEST(SourceProgram, StandardInputAppNameAndCharset) {
  kestren::TranslateOptions options;
  options.file_name = "demo.opl";
  options.charset = kestren::TranslateOptions::Charset::Cp1252;
  kestren::TranslateResult app = kestren::translate(
      "APP demo,&10001234\nENDA\nPROC main:\n  PRINT \"caf\xE9\",\"\xC3\xA9\"\nENDP\n", options);
  ASSERT_TRUE(app.ok());
  fixture::ScratchDir dir;
  dir.write("demo.app", app.module);
  fixture::Launch launch;
  launch.stdin_from = "demo.app";
  fixture::Result r = run_src(dir, {"-"}, launch);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(r.out.find("APP App,&10001234"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRINT \"caf\xC3\xA9\""), std::string::npos) << r.out;
  r = run_src(dir, {"--app-name", "Demo", "--charset=cp1252", "-"}, launch);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(r.out.find("APP Demo,&10001234"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRINT \"caf\xE9\""), std::string::npos) << r.out;
  // The bytes after the module's end are compared for a pipe too.
  fixture::Bytes longer = app.module;
  longer.push_back(0);
  dir.write("longer.app", longer);
  launch.stdin_from = "longer.app";
  r = run_src(dir, {"-"}, launch);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, r.err.find("<stdin>: ")) << r.err;
  r = run_src(dir, {"demo.app"});
  EXPECT_NE(r.out.find("APP demo,&10001234"), std::string::npos) << r.out;
}

}  // namespace
