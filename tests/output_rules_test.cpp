// The output rules through both programs that write files, kestren-tran
// (its module) and kestren-text (a device program file): each run on the
// same outputs that are not a plain new file, with the same outcome, status
// and message line. POSIX only: links, devices, descriptors set up before
// exec and another user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#endif
#if defined(__linux__)
#include <sys/mount.h>
#endif

#if defined(_WIN32)

TEST(OutputRules, NeedPosix) { GTEST_SKIP() << "links, devices and another user: POSIX only"; }

#else

namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::ScratchDir;

// A program that writes OUT, and the arguments that make it write there.
struct Program {
  const char* name;
  const char* binary;
  std::vector<std::string> (*args)(const std::string& out);
};

NAMED_CASES(Program)

const Program kPrograms[] = {
    {"kestren-tran", KESTREN_TRAN_BIN,
     [](const std::string& out) {
       return std::vector<std::string>{"-o", out, "in.opl"};
     }},
    {"kestren-text", KESTREN_TEXT_BIN,
     [](const std::string& out) {
       return std::vector<std::string>{"--device", "-o", out, "in.opl"};
     }},
};

const char kSource[] = "PROC main:\n  PRINT \"Hello\"\nENDP\n";

// The user that unprivileged runs take, when the tests run as root.
constexpr uid_t kNobody = 65534;

std::string text_of(const fs::path& path) {
  fixture::Bytes bytes = fixture::read_file(path.string());
  return std::string(bytes.begin(), bytes.end());
}

mode_t mode_of(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// The names in the folder but the runner's own (.stdout, .stderr), hidden
// ones (a temporary file left behind) included.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputRules : public testing::TestWithParam<Program> {
 protected:
  // A folder with the input, and the bytes the program writes for it.
  void SetUp() override {
    dir_.write("in.opl", std::string(kSource));
    Result plain = run("plain.out");
    ASSERT_EQ(plain.status, 0) << plain.err;
    expected_ = text_of(dir_.path() / "plain.out");
    ASSERT_FALSE(expected_.empty());
    fs::remove(dir_.path() / "plain.out");
  }

  Result run(const std::string& out, fixture::Launch launch = {}) {
    launch.program = GetParam().binary;
    return fixture::run_in(dir_.path(), GetParam().args(out), launch);
  }
  std::string message(const std::string& text) const {
    return std::string(GetParam().name) + ": " + text + "\n";
  }

  ScratchDir dir_;
  std::string expected_;
};

// A link to a regular file writes that file, which keeps its mode; the link
// stays. A dangling link is refused and the file it names is not made.
TEST_P(OutputRules, Links) {
  fs::create_directory(dir_.path() / "sub");
  dir_.write("sub/real", std::string("old"));
  ASSERT_EQ(::chmod((dir_.path() / "sub/real").c_str(), 0640), 0);
  fs::create_symlink("sub/real", dir_.path() / "link");
  Result r = run("link");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link"));
  EXPECT_EQ(text_of(dir_.path() / "sub/real"), expected_);
  EXPECT_EQ(mode_of(dir_.path() / "sub/real") & 07777, 0640u);

  fs::create_symlink("nowhere/made", dir_.path() / "dangling");
  r = run("dangling");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message("cannot write dangling: it is a link to " + fs::canonical(dir_.path()).string() +
                           "/nowhere/made, which does not exist"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "dangling"));
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"dangling", "in.opl", "link", "sub"}));
  EXPECT_EQ(names_in(dir_.path() / "sub"), std::vector<std::string>{"real"});
}

// A name of the program's own standard output is that descriptor: output
// that appends appends, and with standard output closed nothing is written
// anywhere (the link to it stays a link). A terminal gets nothing, whether
// named or reached as -o -.
TEST_P(OutputRules, DescriptorsAndTerminals) {
  dir_.write("log.txt", std::string("earlier\n"));
  fixture::Launch appended;
  appended.stdout_appended_to = "log.txt";
  Result r = run("/dev/stdout", appended);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "earlier\n" + expected_);

  if (fs::exists("/proc/self/fd")) {
    fs::create_symlink("/proc/self/fd/1", dir_.path() / "out");
    fixture::Launch closed;
    closed.in_child = [] { ::close(1); };
    r = run("out", closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message("cannot write out: Bad file descriptor"));
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "out"));
  }

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    GTEST_SKIP() << "no terminal to test with";
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  fixture::Launch on_terminal;
  on_terminal.in_child = [terminal] { ::dup2(terminal, 1); };
  for (const char* out : {"-", "/dev/stdout"}) {
    r = run(out, on_terminal);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.err, message(std::string("cannot write ") + (out[0] == '-' ? "standard output" : out) +
                             ": it is a terminal"));
  }
  ::close(terminal);
  ::close(master);
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"in.opl", "log.txt", "out"}));
}

// A device is written as it is; one that fails gives the first failure's
// reason.
TEST_P(OutputRules, Devices) {
  Result r = run("/dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  r = run("/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message("cannot write /dev/full: No space left on device"));
}

// A full disk: the reason of the first failure, the old OUT as it was and
// no temporary file left. A file system of 8 KiB, mounted for the test where
// the system lets it (Linux, as root).
TEST_P(OutputRules, AFullDisk) {
#if defined(__linux__)
  const fs::path small = dir_.path() / "small";
  fs::create_directory(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (Linux, as root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{small.string()};
  dir_.write(
      "in.opl", std::string("PROC main:\n") + [] {
        std::string lines;
        for (int i = 0; i < 400; ++i) lines += "  PRINT \"a line of text to make the output larger\"\n";
        return lines;
      }() + "ENDP\n");
  dir_.write("small/out", std::string("old"));
  Result r = run("small/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message("cannot write small/out: No space left on device"));
  EXPECT_EQ(text_of(small / "out"), "old");
  EXPECT_EQ(names_in(small), std::vector<std::string>{"out"});
#else
  GTEST_SKIP() << "a small file system is mounted on Linux only";
#endif
}

// A read-only OUT is replaced and stays read-only, for root as for anyone
// else: its folder decides. The owner it had stays its owner where the
// user may give it. In a folder the user may not write, nothing changes.
TEST_P(OutputRules, ReadOnlyOutput) {
  struct As {
    const char* who;
    bool unprivileged;
  };
  std::vector<As> users{{"this user", false}};
  if (::geteuid() == 0) users.push_back({"an unprivileged user", true});
  for (const As& as : users) {
    SCOPED_TRACE(as.who);
    fixture::Launch launch;
    if (as.unprivileged) {
      ASSERT_EQ(::chown(dir_.path().c_str(), kNobody, kNobody), 0);
      launch.in_child = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
      };
    }
    dir_.write("out", std::string("old"));
    ASSERT_EQ(::chmod((dir_.path() / "out").c_str(), 0444), 0);
    Result r = run("out", launch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text_of(dir_.path() / "out"), expected_);
    EXPECT_EQ(mode_of(dir_.path() / "out") & 07777, 0444u);
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"in.opl", "out"}));

    if (as.unprivileged) {
      // Replaced by root, a file keeps its owner and group.
      ASSERT_EQ(::chown((dir_.path() / "out").c_str(), kNobody, kNobody), 0);
      r = run("out");
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat status;
      ASSERT_EQ(::stat((dir_.path() / "out").c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, kNobody);
      EXPECT_EQ(status.st_gid, kNobody);

      // A folder the user may not write: the old file stays as it was.
      fs::create_directory(dir_.path() / "closed");
      dir_.write("closed/out", std::string("old"));
      ASSERT_EQ(::chmod((dir_.path() / "closed").c_str(), 0555), 0);
      r = run("closed/out", launch);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, message("cannot create a file in the folder of closed/out: Permission denied"));
      EXPECT_EQ(text_of(dir_.path() / "closed/out"), "old");
      EXPECT_EQ(names_in(dir_.path() / "closed"), std::vector<std::string>{"out"});
      ::chmod((dir_.path() / "closed").c_str(), 0755);
      ASSERT_EQ(::chown(dir_.path().c_str(), ::geteuid(), ::getegid()), 0);
    }
    ::chmod((dir_.path() / "out").c_str(), 0644);
    fs::remove(dir_.path() / "out");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputRules, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace

#endif
