// The programs on the device's program files: kestren-text's command line,
// kestren-tran with device files as SOURCE and in -I folders, kestren-src
// with device headers in -I folders and given a device file or a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/device_builder.h"
#include "progfile/device_file.h"
#include "translate/translate.h"
#include "translation.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::run_program;
using fixture::ScratchDir;

// The tests pass bare file names, which are looked up in the scratch directory.
Result text(const ScratchDir& dir, const std::vector<std::string>& args) {
  return run_program(KESTREN_TEXT_BIN, dir, args);
}

// Building the string from iterators keeps NUL bytes, so device files can be compared whole with
// what write_device_file returns.
std::string file(const ScratchDir& dir, const std::string& name) {
  fixture::Bytes bytes = fixture::read_file((dir.path() / name).string());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // The runner's own files (.stdout, .stderr) and temporary files start with '.'.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The same program in both forms. U+237D in the text stands for byte 10 hex in the device form, a
// line feed for byte 06, and the tab is the same in both.
const std::string hello_text = "PROC main:\n\tPRINT \"Hello\"\u237D:\u237DGET\nENDP\n";
// The literal is split before ENDP because a hexadecimal escape takes all the hex digits that
// follow: "\x06E" would be the single character 6E.
const std::string hello_device =
    "PROC main:\x06\tPRINT \"Hello\"\x10:\x10GET\x06"
    "ENDP\x06";

TEST(KestrenText, BothDirections) {
  ScratchDir dir;
  dir.write("hello.txt", hello_text);
  Result made = text(dir, {"--device", "-o", "hello.opl", "hello.txt"});
  EXPECT_EQ(made.status, 0) << made.err;
  // Joining the two streams checks with one comparison that both are empty.
  EXPECT_EQ(made.out + made.err, "");
  EXPECT_EQ(file(dir, "hello.opl"), kestren::write_device_file(hello_device));
  Result back = text(dir, {"hello.opl"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, hello_text);
  EXPECT_EQ(back.err, "");
  // Two options in one run: line ends become CR LF, and both U+237D characters come out as
  // ordinary spaces.
  Result crlf = text(dir, {"--crlf", "--plain-spaces", "hello.opl"});
  EXPECT_EQ(crlf.out, "PROC main:\r\n\tPRINT \"Hello\" : GET\r\nENDP\r\n");
  // An OUT of "-" means standard output. The usage message says that this may not be a terminal;
  // here the runner captures it.
  Result piped = text(dir, {"--device", "-o", "-", "hello.txt"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kestren::write_device_file(hello_device));
  Result to_file = text(dir, {"-o", "out.txt", "hello.opl"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(file(dir, "out.txt"), hello_text);
  // After four successful runs just the input and the two named outputs may be there, and the run
  // with "-o -" must not have made a file called "-".
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"hello.opl", "hello.txt", "out.txt"}));
}

#if !defined(_WIN32)
TEST(KestrenText, StandardInput) {
  ScratchDir dir;
  fixture::Launch launch;
  dir.write("hello.txt", hello_text);
  // The path is captured by value as a finished string, which leaves the lambda only open and dup2
  // to call. If the open fails, standard input stays as it was and the comparison below reports
  // it.
  launch.in_child = [path = (dir.path() / "hello.txt").string()] {
    int input = open(path.c_str(), O_RDONLY);
    if (input >= 0) dup2(input, 0);
  };
  Result r = run_program(KESTREN_TEXT_BIN, dir, {"--device", "-o", "hello.opl", "-"}, launch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file(dir, "hello.opl"), kestren::write_device_file(hello_device));
}
#endif

// A file of another kind, a damaged one, a character the code page lacks:
// status 1, one line, nothing written, an existing output kept.
TEST(KestrenText, RefusesWithOneLine) {
  ScratchDir dir;
  fixture::DeviceProgram converted;
  // E9 is a byte above 127, the kind that the expected message says was replaced by EF BF BD.
  converted.text = "PRINT \"\xE9\"\x06";
  converted.converted_as_text = true;
  dir.write("mail.opl", converted.build());
  dir.write("m.opo", fixture::Module{}.build());
  // E2 86 92 is U+2192 in UTF-8. PRINT, the space and the quote take columns 1 to 7, so the arrow
  // is reported at column 8, counted in characters from 1.
  dir.write("arrow.txt", std::string("PRINT \"\xE2\x86\x92\"\n"));
  // Two of the cases below name this file as OUT, so its old content shows whether a refused run
  // touched it.
  dir.write("kept.opl", std::string("old"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // arrow.txt appears twice: without --device it is refused as source text, with --device it is
  // accepted and fails at the arrow. The last case names one file as both input and output, and
  // the damage is still what gets reported.
  const Case cases[] = {
      {{"mail.opl"},
       "mail.opl: a damaged device program file: its bytes above 127 were replaced by EF BF BD, as a "
       "conversion to "
       "text does (copy it again as binary)\n"},
      {{"m.opo"}, "m.opo: an OPL module: list it with kestren, or rebuild its source with kestren-src\n"},
      {{"arrow.txt"},
       "arrow.txt: OPL source text: translate it with kestren-tran, or make a device program file of it with "
       "kestren-text --device\n"},
      {{"--device", "-o", "kept.opl", "arrow.txt"},
       "arrow.txt: line 1, column 8: U+2192 has no byte in the device's code page (Windows-1252)\n"},
      {{"-o", "kept.opl", "m.opo"},
       "m.opo: an OPL module: list it with kestren, or rebuild its source with kestren-src\n"},
      {{"missing.opl"}, "kestren-text: cannot open missing.opl: No such file or directory\n"},
      {{"-o", "mail.opl", "mail.opl"},
       "mail.opl: a damaged device program file: its bytes above 127 were replaced by "
       "EF BF BD, as a conversion to text does (copy it again as binary)\n"},
  };
  for (const Case& c : cases) {
    Result r = text(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after all the cases, since they share the directory: a stray output from one of
  // them would show up here.
  EXPECT_EQ(file(dir, "kept.opl"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"arrow.txt", "kept.opl", "m.opo", "mail.opl"}));
}

TEST(KestrenText, CommandLine) {
  ScratchDir dir;
  const std::string usage =
      "usage: kestren-text [--crlf] [--plain-spaces] [-o OUT] FILE|-\n       kestren-text --device -o OUT "
      "FILE|-\n";
  // No arguments at all gives the bare usage; the mistakes below put a line of their own before
  // it.
  Result none = text(dir, {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, usage);
  // None of the files named in this test exist, so these messages must come from checking the
  // arguments before a file is opened.
  Result no_out = text(dir, {"--device", "a.txt"});
  EXPECT_EQ(no_out.status, 1);
  EXPECT_EQ(no_out.err,
            "kestren-text: --device needs -o OUT (-o - for standard output, which may not be a terminal)\n" +
                usage);
  Result unknown = text(dir, {"-x", "a.opl"});
  EXPECT_EQ(unknown.err, "kestren-text: unknown option -x\n" + usage);
  Result two = text(dir, {"a.opl", "b.opl"});
  EXPECT_EQ(two.err, "kestren-text: one FILE at a time\n" + usage);
  // Help that was asked for goes to standard output with status 0. Only its beginning is compared,
  // so more text may follow the usage.
  Result help = text(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u);
  Result version = text(dir, {"--version"});
  EXPECT_EQ(version.out, "kestren-text 1.0\n");
}

// kestren-tran: a device file as SOURCE, device headers found in -I folders
// by the last part of a device path; the same module as from the texts.
TEST(DevicePrograms, KestrenTranTranslatesThemAsTheirTexts) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "opl");
  const std::string header = "CONST KGreeting$=\"Hi\"\x06";
  dir.write("opl/Greet.oph", kestren::write_device_file(header));
  // The INCLUDE names a full device path that does not exist here; the header is opl/Greet.oph,
  // which -I opl has to supply.
  const std::string main =
      "INCLUDE \"C:\\System\\Opl\\Greet.oph\"\x06PROC main:\x06\tPRINT KGreeting$\x10,1\x06"
      "ENDP\x06";
  dir.write("main.opl", kestren::write_device_file(main));
  Result r =
      run_program(KESTREN_TRAN_BIN, dir, {"-I", "opl", "-p", "C:\\main.opl", "-o", "device.opo", "main.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  kestren::TranslateOptions options;
  // The file name and recorded path match the command line above, so that the two modules can be
  // compared byte for byte.
  options.file_name = "main.opl";
  options.recorded_path = "C:\\main.opl";
  options.include = fixture::every_include_reads("CONST KGreeting$=\"Hi\"\n", "Greet.oph");
  // The same program as plain text: line feeds for 06, a space for 10, and the bare header name
  // for the device path. The module must come out the same despite these differences.
  kestren::TranslateResult expected =
      kestren::translate("INCLUDE \"Greet.oph\"\nPROC main:\n\tPRINT KGreeting$ ,1\nENDP\n", options);
  ASSERT_TRUE(expected.ok());
  fixture::Bytes written = fixture::read_file((dir.path() / "device.opo").string());
  EXPECT_EQ(written, expected.module);

  fixture::DeviceProgram damaged;
  damaged.text = main;
  // Sets a fixed checksum that does not fit the text, leaving the rest of the file well formed, so
  // the checksum is what the translator must object to.
  damaged.checksum = 1;
  dir.write("damaged.opl", damaged.build());
  Result bad = run_program(KESTREN_TRAN_BIN, dir, {"-o", "bad.opo", "damaged.opl"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "damaged.opl: error: a damaged device program file: the checksum is wrong (was it converted as "
            "text?)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "bad.opo"));
}

// kestren-src: OPX headers in device form, .oxh and .oph alike, give the
// INCLUDE line; a device file or a source given as MODULE is named.
TEST(DevicePrograms, SrcReadsHeadersAndNamesNonModules) {
  const std::string header_text = "DECLARE OPX XOPX,&10001234,$100\n\tXf%:(a%) : 1\nEND DECLARE\n";
  kestren::TranslateOptions options;
  options.file_name = "main.opl";
  options.recorded_path = "C:\\main.opl";
  // The same text is served for any INCLUDE name, so one set of options does for both passes of
  // the loop.
  options.include = fixture::every_include_reads(header_text);
  for (const char* name : {"Xopx.oxh", "Xopx.oph"}) {
    SCOPED_TRACE(name);
    kestren::TranslateResult module = kestren::translate(
        std::string("INCLUDE \"") + name + "\"\nPROC main:\n\tPRINT Xf%:(2)\nENDP\n", options);
    // The streamed part is evaluated only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(module.ok()) << module.errors[0];
    // A new directory for each pass, so inc holds one header and the other extension cannot be
    // picked up by mistake.
    ScratchDir dir;
    fs::create_directories(dir.path() / "inc");
    dir.write("m.opo", module.module);
    // The header from above in device form, with byte 10 for the space after DECLARE. It is split
    // before END for the same reason as hello_device.
    std::string device_header =
        "DECLARE\x10OPX XOPX,&10001234,$100\x06\tXf%:(a%) : 1\x06"
        "END DECLARE\x06";
    dir.write(std::string("inc/") + name, kestren::write_device_file(device_header));
    Result r = run_program(KESTREN_SRC_BIN, dir, {"-I", "inc", "m.opo"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The rebuilt source must open with the header's own name, extension included, so .oxh and
    // .oph may not be swapped.
    EXPECT_EQ(r.out.rfind(std::string("INCLUDE \"") + name + "\"\n", 0), 0u) << r.out;
  }
  ScratchDir dir;
  dir.write("main.opl", kestren::write_device_file(hello_device));
  dir.write("main.txt", std::string("PROC main:\n  PRINT 1\nENDP\n"));
  Result device = run_program(KESTREN_SRC_BIN, dir, {"main.opl"});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.out, "");
  EXPECT_EQ(
      device.err,
      "main.opl: a device program file (OPL source as the device's editor saves it): write its text with "
      "kestren-text, or translate it with kestren-tran\n");
  // kestren-text gives this same advice for source text in RefusesWithOneLine, so a change of
  // wording has to be made in both tests.
  Result source = run_program(KESTREN_SRC_BIN, dir, {"main.txt"});
  EXPECT_EQ(source.status, 1);
  EXPECT_EQ(
      source.err,
      "main.txt: OPL source text: translate it with kestren-tran, or make a device program file of it with "
      "kestren-text --device\n");
}

}  // namespace
