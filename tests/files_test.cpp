// The output writer and the whole-file reader that every program writes and
// reads files through (files/), in process: where an output name leads and
// what becomes of it, what a failed write leaves, and the size bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/output_file.h"
#include "files/read_file.h"
#include "harness.h"
#include "platform/file_io.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using fixture::ScratchDir;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the folder, hidden ones (a temporary file left behind) included.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, NewAndExistingFilesAreWrittenWhole) {
  ScratchDir dir;
  std::string problem;
  const std::string out = (dir.path() / "new.opo").string();
  ASSERT_TRUE(kestren::write_output_file(out, "module", problem)) << problem;
  EXPECT_EQ(text_of(out), "module");
  ASSERT_TRUE(kestren::write_output_file(out, "second", problem)) << problem;
  EXPECT_EQ(text_of(out), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.opo"});
}

TEST(OutputFile, RefusedOutputsLeaveEverythingAsItWas) {
  ScratchDir dir;
  dir.write("source.opl", std::string("source"));
  fs::create_directory(dir.path() / "folder");
  struct Case {
    std::string out, same_as, message;
  };
  const std::string p = dir.path().string() + "/";
  const Case cases[] = {
      {p + "folder", "", "cannot write " + p + "folder: it is a folder"},
      {p + "source.opl", p + "source.opl", "cannot write " + p + "source.opl: it is the source file"},
      {p + "missing/x.opo", "",
       "cannot create a file in the folder of " + p + "missing/x.opo: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(kestren::write_output_file(c.out, "module", problem, c.same_as)) << c.out;
    EXPECT_EQ(problem, c.message);
  }
  EXPECT_EQ(text_of(dir.path() / "source.opl"), "source");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "source.opl"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

#if !defined(_WIN32)

mode_t mode_of(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// A replaced file keeps its permission bits, a read-only one included: the
// file is replaced, not written into, so that is the same for root (who may
// write anything) as for anyone else.
TEST(OutputFile, AReplacedFileKeepsItsMode) {
  ScratchDir dir;
  for (mode_t mode : {mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
    const fs::path out = dir.path() / "out.opo";
    dir.write("out.opo", std::string("old"));
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    std::string problem;
    EXPECT_TRUE(kestren::write_output_file(out.string(), "module", problem)) << problem;
    EXPECT_EQ(text_of(out), "module");
    EXPECT_EQ(mode_of(out) & 07777, mode) << std::oct << mode;
    ::chmod(out.c_str(), 0644);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.opo"});
}

// Links are decided on first: a link to a regular file writes that file and
// stays a link; a dangling one is refused and its target is not made; a link
// to a folder is a folder.
TEST(OutputFile, Links) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "sub");
  dir.write("sub/real.opo", std::string("old"));
  ::chmod((dir.path() / "sub/real.opo").c_str(), 0600);
  fs::create_symlink("sub/real.opo", dir.path() / "link.opo");
  fs::create_symlink("link.opo", dir.path() / "link2.opo");
  fs::create_symlink("nowhere/none.opo", dir.path() / "dangling.opo");
  fs::create_symlink("sub", dir.path() / "folder.opo");
  std::string problem;
  EXPECT_TRUE(kestren::write_output_file((dir.path() / "link2.opo").string(), "module", problem)) << problem;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.opo"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link2.opo"));
  EXPECT_EQ(text_of(dir.path() / "sub/real.opo"), "module");
  EXPECT_EQ(mode_of(dir.path() / "sub/real.opo") & 07777, 0600u);

  const std::string dangling = (dir.path() / "dangling.opo").string();
  EXPECT_FALSE(kestren::write_output_file(dangling, "module", problem));
  EXPECT_EQ(problem, "cannot write " + dangling + ": it is a link to " + fs::canonical(dir.path()).string() +
                         "/nowhere/none.opo, which does not exist");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  EXPECT_FALSE(kestren::write_output_file((dir.path() / "folder.opo").string(), "module", problem));
  EXPECT_EQ(problem, "cannot write " + (dir.path() / "folder.opo").string() + ": it is a folder");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"dangling.opo", "folder.opo", "link.opo", "link2.opo", "sub"}));
  EXPECT_EQ(names_in(dir.path() / "sub"), std::vector<std::string>{"real.opo"});
}

// Devices and FIFOs are written to as they are and stay what they are,
// whoever runs it (as root, replacing /dev/null would succeed); a device
// that fails gives its own reason.
TEST(OutputFile, DevicesAndFifosAreWrittenToNotReplaced) {
  std::string problem;
  EXPECT_TRUE(kestren::write_output_file("/dev/null", "module", problem)) << problem;
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(kestren::write_output_file("/dev/full", "module", problem));
    EXPECT_EQ(problem, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
  }
  ScratchDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = kestren::write_output_file(fifo.string(), "module", problem);
    ::_exit(ok ? 0 : 1);
  }
  got = text_of(fifo);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "module");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

// SIGINT and SIGTERM while the temporary file is being written remove it,
// then end the process as the signal does.
TEST(OutputFileDeathTest, ASignalRemovesTheTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal_number : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    const std::string temporary = (dir.path() / ".out.opo.tmp0").string();
    EXPECT_EXIT(
        {
          int error = 0;
          int descriptor = platform::create_file(temporary, 0600, error);
          if (descriptor < 0) ::_exit(3);
          platform::remove_on_signal(temporary.c_str());
          std::raise(signal_number);
          ::_exit(4);
        },
        testing::KilledBySignal(signal_number), "");
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

// A FIFO, a link to a device and a folder are not read as INCLUDE files or
// headers: refused at once, without blocking.
TEST(ReadFile, RegularFilesOnlyWhereAsked) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.oxh").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.oxh");
  fs::create_directory(dir.path() / "folder.oxh");
  for (const char* name : {"fifo.oxh", "zero.oxh", "folder.oxh"}) {
    std::string bytes, problem;
    const std::string path = (dir.path() / name).string();
    EXPECT_FALSE(kestren::read_whole_file(path, bytes, kestren::FileKinds::regular_only, problem));
    EXPECT_EQ(problem, "cannot read " + path + ": it is not a regular file");
  }
}

// A source given as a device is read until the limit is passed, then
// refused with the limit named, its memory given back.
TEST(ReadFile, AnEndlessInputStopsAtTheLimit) {
  std::string bytes, problem;
  EXPECT_FALSE(kestren::read_whole_file("/dev/zero", bytes, kestren::FileKinds::any, problem));
  EXPECT_EQ(problem, "cannot read /dev/zero: it is larger than 64 MiB, the limit for a file");
  EXPECT_EQ(bytes.capacity() < 1024, true);
}

#endif

// Each file and all files of a run together are bounded; a name with
// control bytes stays one line.
TEST(ReadFile, TheLimitForAllFilesTogether) {
  ScratchDir dir;
#if defined(_WIN32)
  const std::string name = "ab.oph", shown_name = "ab.oph";
#else
  const std::string name = "a\nb.oph", shown_name = "a\\nb.oph";
#endif
  dir.write(name, std::string(100, 'x'));
  const std::string path = (dir.path() / name).string();
  kestren::ReadBudget budget;
  budget.left = 150;
  std::string bytes, problem;
  EXPECT_TRUE(kestren::read_whole_file(path, bytes, kestren::FileKinds::regular_only, problem, &budget))
      << problem;
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(budget.left, 50u);
  EXPECT_FALSE(kestren::read_whole_file(path, bytes, kestren::FileKinds::regular_only, problem, &budget));
  const std::string shown = (dir.path() / shown_name).string();
  EXPECT_EQ(problem,
            "cannot read " + shown +
                ": the files read so far and this one pass 64 MiB, the limit for all files together");
  EXPECT_FALSE(kestren::read_whole_file(path + "x", bytes, kestren::FileKinds::any, problem));
  EXPECT_EQ(problem.rfind("cannot open " + shown + "x: ", 0), 0u) << problem;
}

}  // namespace
