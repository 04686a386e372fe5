// The kestren-tran program: its command line, where it writes, and what it
// leaves behind when the source has errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include "harness.h"
#include "translate/translate.h"
#include "translation.h"

namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::ScratchDir;
using fixture::translation;

// The tests pass relative names, so they count on the program running with the scratch folder as
// its current folder. The launch argument changes one run's standard input, standard output or the
// child process before it starts; left out, it is a default Launch.
Result tran(const ScratchDir& dir, const std::vector<std::string>& args, const fixture::Launch& launch = {}) {
  return fixture::run_program(KESTREN_TRAN_BIN, dir, args, launch);
}

// Gives the regular files under dir, subfolders included, as paths relative to dir with forward
// slashes, so the expected lists are the same on each platform. Folders are not listed, so an
// empty one adds nothing. A file whose own name begins with a dot is left out, which means a list
// that matches does not rule out a hidden leftover.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      names.push_back(fs::relative(entry.path(), dir).generic_string());
  // A directory walk has no set order. Sorting lets the tests compare against a fixed list, which
  // must itself be written in byte order.
  std::sort(names.begin(), names.end());
  return names;
}

const char* const hello = "PROC main:\n  PRINT \"Hello\"\nENDP\n";

// With no options both names come from SOURCE: the output is hello.opo and the recorded path is
// hello.opl as typed. The path is part of the module's bytes, so the comparison with translation()
// checks it too.
TEST(KestrenTran, WritesBesideTheSourceAndRecordsItsPath) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  Result r = tran(dir, {"hello.opl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fixture::read_file((dir.path() / "hello.opo").string()), translation(hello, "hello.opl"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"hello.opl", "hello.opo"}));
}

// Warnings go to standard error; the module is written all the same.
TEST(KestrenTran, WarningsDoNotStopTheTranslation) {
  ScratchDir dir;
  // The call stands before PROC sq:, whose parameter v is a float, while 3 is an integer. That
  // mismatch is only a warning. It is reported at 2:9 because two spaces and "PRINT " take up the
  // first eight columns.
  const std::string source = "PROC main:\n  PRINT sq:(3)\nENDP\nPROC sq:(v)\n  RETURN v*v\nENDP\n";
  dir.write("sq.opl", source);
  Result r = tran(dir, {"sq.opl"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message may change without breaking it.
  EXPECT_EQ(r.err.rfind("sq.opl:2:9: warning: argument 1 of SQ: is an integer", 0), 0u) << r.err;
  EXPECT_EQ(fixture::read_file((dir.path() / "sq.opo").string()), translation(source, "sq.opl"));
}

TEST(KestrenTran, OutputNameAndRecordedPathFromTheOptions) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  // Made beforehand, so that the test does not depend on the program creating folders.
  fs::create_directory(dir.path() / "out");
  Result r = tran(dir, {"-p", "C:\\Documents\\hello.opl", "-o", "out/x.bin", "hello.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::read_file((dir.path() / "out" / "x.bin").string()),
            translation(hello, "C:\\Documents\\hello.opl"));
  // No hello.opo here: -o takes the place of the default name and does not add a second output.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"hello.opl", "out/x.bin"}));
}

// The APP block decides the extension, not the source's name: demo.txt becomes demo.app where a
// source without APP would give .opo.
TEST(KestrenTran, AnApplicationSourceGivesAnApp) {
  ScratchDir dir;
  dir.write("demo.txt", std::string("APP demo,&10001234\nENDA\nPROC main:\nENDP\n"));
  Result r = tran(dir, {"demo.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"demo.app", "demo.txt"}));
}

TEST(KestrenTran, IncludesFromSourceFolderThenIncludeDirs) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "src");
  fs::create_directories(dir.path() / "inc");
  fs::create_directories(dir.path() / "lib");
  // A relative path is followed from the source's folder, each part's case
  // ignored.
  dir.write("src/main.opl",
            std::string("INCLUDE \"Const.oph\"\nINCLUDE \"other.OXH\"\nINCLUDE \"..\\LIB\\util.oph\"\n"
                        "PROC main:\n  PRINT KA%+KB%+KC%\nENDP\n"));
  // The three files are spelled in another case than their INCLUDE lines, so on a case-sensitive
  // file system opening the name as written would fail.
  dir.write("src/CONST.OPH", std::string("CONST KA%=1\n"));
  dir.write("inc/Other.oxh", std::string("CONST KB%=2\n"));
  dir.write("lib/Util.oph", std::string("CONST KC%=3\n"));
  // The -I folder is relative to the current folder, not to the source's: inc lies beside src, not
  // in it.
  Result r = tran(dir, {"-I", "inc", "src/main.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Constants leave only their values, so KA%+KB%+KC% must give the code of 1+2+3. The three
  // newlines put before this text stand for the INCLUDE lines: a module records the line of each
  // procedure, and PROC main: has to stay on the fourth.
  std::string source = "PROC main:\n  PRINT 1+2+3\nENDP\n";
  EXPECT_EQ(fixture::read_file((dir.path() / "src" / "main.opo").string()),
            translation("\n\n\n" + source, "src/main.opl"));
}

// Errors: each with its source line and caret on standard error, status 1,
// and no output file, an older one left as it was.
TEST(KestrenTran, ErrorsLeaveNoOutput) {
  ScratchDir dir;
  // BEEP has two things wrong with it: it lacks its arguments, and it follows a GOTO with no label
  // between. The expected text therefore has an error and a warning at 3:3, in that order, after
  // the label error.
  dir.write("bad.opl", std::string("PROC main:\n  GOTO x\n  BEEP\nENDP\n"));
  dir.write("old.opo", std::string("old"));
  Result r = tran(dir, {"-o", "old.opo", "bad.opl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "bad.opl:2:8: error: undefined label X\n  GOTO x\n       ^\n"
            "bad.opl:3:3: error: wrong number of arguments for BEEP (0 written)\n  BEEP\n  ^\n"
            "bad.opl:3:3: warning: this statement can never run [-Wunreachable]\n  BEEP\n  ^\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"bad.opl", "old.opo"}));
  EXPECT_EQ(fixture::read_file((dir.path() / "old.opo").string()), fixture::Bytes({'o', 'l', 'd'}));
}

TEST(KestrenTran, CommandLineProblems) {
  // The folder starts empty and a.opl and b.opl are never written. The option messages below
  // therefore also show that the command line is checked before the source is opened.
  ScratchDir dir;
  const std::string usage = "usage: kestren-tran [-I DIR]... [-p PATH] [-o OUT] [OPTION]... SOURCE\n";
  Result none = tran(dir, {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, usage);
  Result unknown = tran(dir, {"-x", "a.opl"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "kestren-tran: unknown option -x\n" + usage);
  Result no_value = tran(dir, {"a.opl", "-o"});
  EXPECT_EQ(no_value.status, 1);
  EXPECT_EQ(no_value.err, "kestren-tran: -o needs a file name\n" + usage);
  Result two = tran(dir, {"a.opl", "b.opl"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "kestren-tran: one SOURCE only (a.opl, b.opl)\n" + usage);
  // 256 is one more than the longest path a module can record. Unlike the problems above, this one
  // is reported without the usage line.
  Result long_path = tran(dir, {"-p", std::string(256, 'x'), "a.opl"});
  EXPECT_EQ(long_path.status, 1);
  EXPECT_EQ(long_path.err, "kestren-tran: -p PATH is 256 bytes long: a module records at most 255\n");
  Result help = tran(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  Result version = tran(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kestren-tran " KESTREN_VERSION "\n");
  Result missing = tran(dir, {"missing.opl"});
  EXPECT_EQ(missing.status, 1);
  // Only the start is compared, since the reason after the colon is the system's own wording.
  EXPECT_EQ(missing.err.rfind("kestren-tran: cannot open missing.opl: ", 0), 0u) << missing.err;
  EXPECT_TRUE(files_in(dir.path()).empty());
  fs::create_directory(dir.path() / "folder.opl");
  Result folder = tran(dir, {"folder.opl"});
  EXPECT_EQ(folder.status, 1);
  // The prefix stops before the verb because platforms differ: some refuse to open a folder,
  // others open it and fail at the first read.
  EXPECT_EQ(folder.err.rfind("kestren-tran: cannot ", 0), 0u) << folder.err;
  // Still empty although folder.opl exists, since files_in lists regular files only.
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// An output that is not a plain file to replace: the source itself and a
// folder are refused; a link is followed so that it stays a link.
TEST(KestrenTran, OutputThatIsNotAPlainNewFile) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  Result self = tran(dir, {"-o", "hello.opl", "hello.opl"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "kestren-tran: cannot write hello.opl: it is the source file\n");
  // The refusal must come before the source is touched. strlen leaves the terminating zero out of
  // the expected bytes, as it is not in the file.
  EXPECT_EQ(fixture::read_file((dir.path() / "hello.opl").string()),
            fixture::Bytes(hello, hello + std::strlen(hello)));
  fs::create_directory(dir.path() / "out.opo");
  Result folder = tran(dir, {"-o", "out.opo", "hello.opl"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "kestren-tran: cannot write out.opo: it is a folder\n");
  // out.opo is a folder and so is not listed. The walk goes into it, so a module written inside
  // would show up here.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"hello.opl"}));
}

TEST(KestrenTran, OutputThroughALink) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  dir.write("real.opo", std::string("old"));
  std::error_code ec;
  // The target is relative and is resolved from the link's own folder. The error_code form reports
  // a failure instead of throwing, so a system that does not permit links skips the test.
  fs::create_symlink("real.opo", dir.path() / "link.opo", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  Result link = tran(dir, {"-o", "link.opo", "hello.opl"});
  EXPECT_EQ(link.status, 0) << link.err;
  // Renaming a finished file over link.opo would replace the link itself and leave real.opo with
  // its old text; this check and the next rule that out.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.opo"));
  EXPECT_EQ(fixture::read_file((dir.path() / "real.opo").string()), translation(hello, "hello.opl"));
}

#if !defined(_WIN32)
// Names of the process's own descriptors are the descriptors: the module
// goes where standard output goes, appending where it appends, and a link to
// such a name stays a link. With standard output closed, nothing is written
// anywhere and the status says so.
TEST(KestrenTran, OutputToTheProcesssOwnDescriptors) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  dir.write("log.txt", std::string("earlier\n"));
  fixture::Bytes module = translation(hello, "hello.opl");
  fixture::Launch appended;
  // Standard output is a file that already has text and is opened for appending. Opening
  // /dev/stdout afresh and truncating it would lose "earlier", which the check on r.out would
  // show.
  appended.stdout_appended_to = "log.txt";
  Result r = tran(dir, {"-o", "/dev/stdout", "hello.opl"}, appended);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "earlier\n" + std::string(module.begin(), module.end()));

  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
  // /proc/self means whichever process follows the link, so in the child out.opo leads to the
  // child's own descriptor 1, which the next launch closes before the program starts.
  fs::create_symlink("/proc/self/fd/1", dir.path() / "out.opo");
  fixture::Launch closed;
  closed.in_child = [] { close(1); };
  Result c = tran(dir, {"-o", "out.opo", "hello.opl"}, closed);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "kestren-tran: cannot write out.opo: Bad file descriptor\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out.opo"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"hello.opl", "log.txt"}));
}

// A write that fails (here: past the process's file-size limit, as on a full
// disk) gives the reason of that failure, leaves no partial file, and the
// older OUT stays as it was.
TEST(KestrenTran, AFailedWriteKeepsTheOldOutput) {
  ScratchDir dir;
  std::string source = "PROC main:\n";
  // The quoted text is 40 characters, so 400 lines put at least 16000 bytes of strings in the
  // module, well past the 4096 allowed below.
  for (int i = 0; i < 400; ++i) source += "  PRINT \"a line of text to make the module larger\"\n";
  source += "ENDP\n";
  dir.write("big.opl", source);
  dir.write("big.opo", std::string("old"));
  fixture::Launch limited;
  // This runs in the child only, so the limit does not touch the test process or later tests.
  limited.in_child = [] {
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, a setting
    // that lasts through exec, it lets the write fail with EFBIG, the "File too large" expected
    // below.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  Result r = tran(dir, {"big.opl"}, limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestren-tran: cannot write big.opo: File too large\n");
  EXPECT_EQ(fixture::read_file((dir.path() / "big.opo").string()), fixture::Bytes({'o', 'l', 'd'}));
  // Looks at the folder directly and not through files_in, which would hide a temporary file whose
  // name begins with a dot.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
#endif

// - reads standard input (the module records an empty path, or -p's);
// -o - writes the module to standard output.
TEST(KestrenTran, StandardInputAndOutput) {
  ScratchDir dir;
  dir.write("hello.opl", std::string(hello));
  fixture::Launch launch;
  launch.stdin_from = "hello.opl";
  // The first "-" is the value of -o, the second is SOURCE.
  Result r = tran(dir, {"-o", "-", "-"}, launch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  kestren::TranslateOptions options;
  options.file_name = "<stdin>";
  // Keeps "<stdin>" for messages only. With no recorded_path set either, the module records an
  // empty path, so the expected bytes are made here and not by translation(), which is given a
  // path to record.
  options.path_from_file_name = false;
  kestren::TranslateResult plain = kestren::translate(hello, options);
  EXPECT_EQ(fixture::Bytes(r.out.begin(), r.out.end()), plain.module);
  r = tran(dir, {"-p", "C:\\Documents\\hello.opl", "-o", "in.opo", "-"}, launch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::read_file((dir.path() / "in.opo").string()),
            translation(hello, "C:\\Documents\\hello.opl"));
  // Without -o there is no name to write to.
  r = tran(dir, {"-"}, launch);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kestren-tran: a source read from standard input (-) needs -o OUT\n", 0), 0u)
      << r.err;
  // INCLUDE files are looked for from the current folder.
  dir.write("k.oph", std::string("CONST KA%=7\n"));
  dir.write("inc.opl", std::string("INCLUDE \"k.oph\"\nPROC main:\n  PRINT KA%\nENDP\n"));
  // The same Launch serves the later runs; only the file fed to standard input changes.
  launch.stdin_from = "inc.opl";
  r = tran(dir, {"-o", "inc.opo", "-"}, launch);
  EXPECT_EQ(r.status, 0) << r.err;
  // Messages name it <stdin>.
  dir.write("bad.opl", std::string("PROC main:\n  BEEP\nENDP\n"));
  launch.stdin_from = "bad.opl";
  r = tran(dir, {"-o", "x.opo", "-"}, launch);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "<stdin>:2:3: error: wrong number of arguments for BEEP (0 written)\n  BEEP\n  ^\n");
}

// -M writes the make rule and no module; -MD writes it beside OUT; -MF
// names the file.
TEST(KestrenTran, MakeDependencies) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "inc");
  dir.write("main.opl",
            std::string("INCLUDE \"a.oph\"\nINCLUDE \"b.oph\"\nPROC main:\n  PRINT KA%+KB%\nENDP\n"));
  dir.write("a.oph", std::string("CONST KA%=1\n"));
  dir.write("inc/b.oph", std::string("CONST KB%=2\n"));
  // Built with fs::path because the program's joined name has the platform's own separator,
  // whereas the files_in lists use forward slashes.
  const std::string b = (fs::path("inc") / "b.oph").string();
  // The target comes first, then the source, then the included files in the order of their INCLUDE
  // lines, each on a continued line.
  const std::string rule = "main.opo: main.opl \\\n a.oph \\\n " + b + "\n";
  Result r = tran(dir, {"-I", "inc", "-M", "main.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, rule);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.oph", "inc/b.oph", "main.opl"}));
  r = tran(dir, {"-I", "inc", "-MD", "main.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files_in(dir.path()),
            (std::vector<std::string>{"a.oph", "inc/b.oph", "main.d", "main.opl", "main.opo"}));
  fixture::Bytes d = fixture::read_file((dir.path() / "main.d").string());
  EXPECT_EQ(std::string(d.begin(), d.end()), rule);
  // The target of the rule follows -o, so it changes from main.opo to out.opo, and -MF replaces
  // the default name main.d.
  r = tran(dir, {"-I", "inc", "-MD", "-MF", "deps.mk", "-o", "out.opo", "main.opl"});
  EXPECT_EQ(r.status, 0) << r.err;
  d = fixture::read_file((dir.path() / "deps.mk").string());
  EXPECT_EQ(std::string(d.begin(), d.end()), "out.opo: main.opl \\\n a.oph \\\n " + b + "\n");
}

// The options of the messages: JSON, the error limit, -Werror, -w, and
// which warnings are given.
TEST(KestrenTran, MessageOptions) {
  ScratchDir dir;
  // One source for two warnings: 40000 does not fit a%, and b% is never used. The first run
  // expects only the overflow message, so -Wunused-local has to be asked for.
  dir.write("w.opl", std::string("PROC main:\n  LOCAL a%,b%\n  a%=40000\nENDP\n"));
  Result r = tran(dir, {"--diagnostics=json", "w.opl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "{\"file\":\"w.opl\",\"line\":3,\"column\":6,\"severity\":\"warning\",\"message\":\"overflow at "
            "run time: 40000 does not fit an integer (-32768 to "
            "32767)\",\"warning\":\"-Woverflow\",\"notes\":[]}\n");
  // A new output name is needed: the run before succeeded and left w.opo, so its presence would
  // prove nothing.
  r = tran(dir, {"-Werror", "-o", "x.opo", "w.opl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("w.opl:3:6: error: overflow at run time", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "x.opo"));
  // -w wins over -Werror: the warning is dropped before it can become an error, so the status is
  // 0.
  r = tran(dir, {"-w", "-Werror", "w.opl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = tran(dir, {"-Wno-overflow", "-Wunused-local", "w.opl"});
  EXPECT_EQ(r.err,
            "w.opl:2:12: warning: LOCAL B% is never used [-Wunused-local]\n  LOCAL a%,b%\n           ^\n");
  r = tran(dir, {"-Wnothing", "w.opl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kestren-tran: unknown warning -Wnothing", 0), 0u) << r.err;
  std::string source = "PROC main:\n";
  for (int i = 0; i < 4; ++i) source += "  BEEP\n";
  dir.write("e.opl", source + "ENDP\n");
  r = tran(dir, {"--max-errors=1", "--diagnostics=json", "e.opl"});
  EXPECT_EQ(r.status, 1);
  // Four BEEP lines would give four errors. With a limit of one there are two JSON lines: the
  // first error and the message that translation stopped.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("too many errors, translation stopped"), std::string::npos) << r.err;
  r = tran(dir, {"--max-errors=x", "e.opl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kestren-tran: --max-errors needs a number", 0), 0u) << r.err;
}

// Messages are coloured when standard error is a terminal, unless NO_COLOR
// is set; a pipe gets none (every other test here).
#if !defined(_WIN32)
TEST(KestrenTran, ColourOnATerminalUnlessNoColor) {
  ScratchDir dir;
  dir.write("bad.opl", std::string("PROC main:\n  BEEP\nENDP\n"));
  for (bool no_color : {false, true}) {
    SCOPED_TRACE(no_color ? "NO_COLOR=1" : "NO_COLOR unset");
    // Opens a new pseudo-terminal for each round. O_NOCTTY keeps it from becoming the test
    // process's controlling terminal.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      GTEST_SKIP() << "no terminal to test with";
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    fixture::Launch launch;
    // The child's standard error becomes the terminal, so the messages are read from master below
    // and not from r.err. NO_COLOR is set or removed explicitly, so the environment the tests run
    // in does not matter.
    launch.in_child = [terminal, no_color] {
      ::dup2(terminal, 2);
      if (no_color)
        ::setenv("NO_COLOR", "1", 1);
      else
        ::unsetenv("NO_COLOR");
    };
    Result r = tran(dir, {"bad.opl"}, launch);
    EXPECT_EQ(r.status, 1);
    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    // The program has ended by now and its output waits in the terminal. This process still holds
    // the terminal end open, so there is no end of file: a blocking read would hang once the
    // output is used up, while the non-blocking one returns -1 and ends the loop.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    ::close(master);
    EXPECT_NE(shown.find("wrong number of arguments for BEEP"), std::string::npos) << shown;
    // Compares two truths, so one line serves both rounds: the red "error:" must be there without
    // NO_COLOR and missing with it. The next check is stricter for NO_COLOR and allows no escape
    // character whatever.
    EXPECT_EQ(shown.find("\033[1;31merror:\033[0m") != std::string::npos, !no_color) << shown;
    EXPECT_EQ(shown.find('\033') == std::string::npos, no_color) << shown;
  }
}
#endif

}  // namespace
