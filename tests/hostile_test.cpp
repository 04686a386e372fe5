// Inputs and surroundings a byte-feeding fuzzer does not make: long global
// reference lists, memory running out, a table that is a directory or a
// FIFO, standard descriptors closed, non-blocking outputs read slowly or
// full, and the temporary copy of a pipe in a folder that cannot take it.
// These start the tool with POSIX process controls (limits, descriptors set
// up before exec), so they run on POSIX systems only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <thread>
#endif

using namespace fixture;

#if defined(_WIN32)

TEST(Hostile, NeedsPosix) { GTEST_SKIP() << "these cases set process limits and descriptors, POSIX only"; }

#else

namespace {

// Code that reads the parameter slot and the global-reference slots k = 0,
// 1 and 32757 (the last below 0x10000) of a procedure with one parameter and
// no calls or declarations: the slots start at 0x12 and 0x14.
Bytes reference_reads() {
  Writer code;
  code.u8(0x00).u16(0x12);
  for (unsigned k : {0u, 1u, 32757u}) code.u8(0x00).u16(0x14 + 2 * k);
  code.u8(0x76);
  return code.data;
}

// One procedure with `count` global references named G0, G1, ... A 16-bit
// code offset cannot reach past a long list, so the code is the name of
// reference 2, which no instruction reads.
Module many_references(unsigned count, unsigned name_length = 0) {
  Procedure p;
  p.parameters = {INT};
  for (unsigned i = 0; i < count; ++i) {
    std::string name = "G" + std::to_string(i);
    if (name.size() < name_length) name += std::string(name_length - name.size(), 'x');
    p.globals.push_back({name, INT});
  }
  Bytes code = reference_reads();
  if (count > 2) {
    p.globals[2].name.assign(code.begin(), code.end());
    // Header words, parameter count and type, two table sizes, references
    // 0 and 1 and the length byte of reference 2, from the end of the first
    // header word.
    p.code_offset = static_cast<uint16_t>(6 + 2 + 4 + 2 * 4 + 1);
    p.code_length = static_cast<uint16_t>(code.size());
  } else {
    p.code = code;
  }
  Module m;
  m.procedures = {p};
  return m;
}

}  // namespace

namespace {

struct Child {
  std::string out, err;
  int status = -1;
  long peak_kib = 0;
};

// Runs kestren in `dir` (which holds OPLCMD.TAB and the module) with `args`.
// Standard output goes to a file unless `prepare` (run in the child before
// exec) redirects it; `feed` runs in the parent while the child runs.
Child run_in(const std::filesystem::path& dir, std::vector<std::string> args,
             const std::function<void()>& prepare = {}, const std::function<void()>& feed = {}) {
  std::string program = KESTREN_BIN;
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out_path = (dir / ".stdout").string(), err_path = (dir / ".stderr").string(), where = dir.string();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(where.c_str()) != 0) _exit(127);
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0) _exit(127);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (prepare) prepare();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (feed) feed();
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Child result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
#if defined(__APPLE__)
  result.peak_kib = usage.ru_maxrss / 1024;
#else
  result.peak_kib = usage.ru_maxrss;
#endif
  auto slurp = [](const std::string& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
  };
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestren-hostile-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write(const std::string& name, const std::string& text) const { write(name, Bytes(text.begin(), text.end())); }
};

const std::string usage = "Usage KESTREN infile.[app|opo] >outfile.txt\n";

// Writes all of `bytes` to a descriptor; false when the reader has gone.
bool write_all(int descriptor, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t part = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return false;
    done += static_cast<size_t>(part);
  }
  return true;
}

// Runs kestren on `module` fed through a pipe on descriptor `descriptor`,
// named /dev/fd/N (or /dev/stdin for 0); `prepare` runs in the child after
// the pipe is in place. A reader that stops early ends the feeding quietly.
Child run_piped(const ScratchDir& dir, const Bytes& module, int descriptor = 0,
                const std::function<void()>& prepare = {}) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::string name = descriptor == 0 ? "/dev/stdin" : "/dev/fd/" + std::to_string(descriptor);
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  Child c = run_in(
      dir.path, {name},
      [&] {
        dup2(ends[0], descriptor);
        if (ends[0] != descriptor) close(ends[0]);
        close(ends[1]);
        if (prepare) prepare();
      },
      [&] {
        close(ends[0]);
        write_all(ends[1], module);
        close(ends[1]);
      });
  std::signal(SIGPIPE, previous);
  return c;
}

}  // namespace

TEST(Hostile, LongGlobalReferenceListsKeepMemoryFlatAndLabelsFirstMatch) {
  // Global reference k sits in slot 2k, kept in 16 bits: references 32768
  // and on reuse the slots of the first ones, whose labels win.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("small.opo", many_references(32770).build());
  Child small = run_in(dir.path, {"small.opo"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_NE(small.out.find("    0 -> Var   12 -> Parameter 0 Type %\n"
                           "    3 -> Var   14 -> Global reference to : G0\n"
                           "    6 -> Var   16 -> Global reference to : G1\n"
                           "    9 -> Var fffe -> Global reference to : G32757\n"),
            std::string::npos)
      << small.out.substr(small.out.size() - 400);

  // About 4 MiB of references: the listing grows with them, memory not.
  // (The code offset, 16-bit, cannot reach past such a list: only the
  // header is of interest here.) A child's peak includes what it shared with
  // this process before exec, so it is measured against this process's own.
  const unsigned count = 4 * 1024 * 1024 / 10;
  dir.write("large.opo", many_references(count).build());
  Child large = run_in(dir.path, {"large.opo"});
  EXPECT_NE(large.out.find("Global reference : 'G" + std::to_string(count - 1) + "' , type : %\n"), std::string::npos);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
#if defined(__APPLE__)
  long self_kib = self.ru_maxrss / 1024;
#else
  long self_kib = self.ru_maxrss;
#endif
  if (!sanitized) {
    EXPECT_LT(large.peak_kib, self_kib + 8 * 1024) << "peak resident set in KiB";
  }
}

TEST(Hostile, RunningOutOfMemoryIsOneLineAndKeepsTheListing) {
  if (sanitized) GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit allows";
  // 32768 references with 255-character names need about 9 MB of labels.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("module.opo", many_references(32768, 255).build());
  Child full = run_in(dir.path, {"module.opo"});
  ASSERT_EQ(full.status, 0) << full.err;
  Child limited = run_in(dir.path, {"module.opo"}, [] {
    rlimit limit{12 * 1024 * 1024, 12 * 1024 * 1024};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, banner + "Out of memory\n");
  EXPECT_EQ(full.out.compare(0, limited.out.size(), limited.out), 0) << "not a prefix of the full listing";
  EXPECT_NE(limited.out.find("Global reference : '"), std::string::npos) << "the listing so far is missing";
}

TEST(Hostile, TableThatIsADirectoryEndsTheRun) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "OPLCMD.TAB");
  dir.write("module.opo", many_references(1).build());
  for (std::vector<std::string> args : {std::vector<std::string>{"module.opo"}, std::vector<std::string>{}}) {
    Child r = run_in(dir.path, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open OPLCMD.TAB\n");
  }
}

TEST(Hostile, NonBlockingOutputReadSlowlyGetsTheWholeListing) {
  // A listing several times a pipe's capacity, written into a non-blocking
  // pipe whose reader takes small bites with pauses.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("module.opo", many_references(60000).build());
  Child expected = run_in(dir.path, {"module.opo"});
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(expected.out.size(), 512u * 1024);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
  std::string received;
  Child r = run_in(
      dir.path, {"module.opo"},
      [&] {
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
      },
      [&] {
        close(pipe_ends[1]);
        char chunk[4096];
        for (int bites = 0;; ++bites) {
          if (bites % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          received.append(chunk, static_cast<size_t>(got));
        }
        close(pipe_ends[0]);
      });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_TRUE(received == expected.out) << "received " << received.size() << " of " << expected.out.size() << " bytes";
}

TEST(Hostile, InputThatCannotSeekIsListedAsAFile) {
  // A pipe on standard input, named as /dev/stdin.
  if (!std::filesystem::exists("/dev/stdin")) GTEST_SKIP() << "no /dev/stdin here";
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  Bytes module = many_references(40).build();
  dir.write("module.opo", module);
  Child expected = run_in(dir.path, {"module.opo"});
  ASSERT_EQ(expected.status, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Child piped = run_in(
      dir.path, {"/dev/stdin"},
      [&] {
        dup2(pipe_ends[0], 0);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
      },
      [&] {
        close(pipe_ends[0]);
        ssize_t written = write(pipe_ends[1], module.data(), module.size());
        EXPECT_EQ(written, static_cast<ssize_t>(module.size()));
        close(pipe_ends[1]);
      });
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected.out);
}

TEST(Hostile, PipeCopyInATemporaryFolderThatCannotTakeItIsOneLine) {
  // A module larger than the copy's first write to the file system and
  // smaller than stdio's buffer, so that with a file size limit it is the
  // final flush that fails: the reason must be that flush's.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  std::filesystem::create_directory(dir.path / "tmp");
  Bytes module = many_references(300).build();
  ASSERT_GT(module.size(), 1024u);
  ASSERT_LT(module.size(), 4096u);
  std::string tmp = (dir.path / "tmp").string();
  struct Case {
    const char* name;
    std::string folder;
    bool limit_file_size;
    std::string reason;
  };
  for (const Case& c : {Case{"missing folder", (dir.path / "absent").string(), false,
                             ": cannot make a temporary copy in " + (dir.path / "absent").string() +
                                 ": No such file or directory"},
                        Case{"folder that is a file", (dir.path / "OPLCMD.TAB").string(), false,
                             ": cannot make a temporary copy in " + (dir.path / "OPLCMD.TAB").string() +
                                 ": Not a directory"},
                        Case{"file size limit", tmp, true, ": cannot write the temporary copy in " + tmp + ": File too large"}}) {
    SCOPED_TRACE(c.name);
    Child r = run_piped(dir, module, 0, [&] {
      setenv("TMPDIR", c.folder.c_str(), 1);
      if (c.limit_file_size) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes listed";
    EXPECT_EQ(r.err, banner + "/dev/stdin" + c.reason + "\n");
  }
  // In a folder that can take it, the copy lists and leaves nothing there.
  Child listed = run_piped(dir, module, 0, [&] { setenv("TMPDIR", tmp.c_str(), 1); });
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Global reference : 'G299' , type : %\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary copy stayed";
}

TEST(Hostile, ClosedStandardDescriptorsAreNeverTheToolsOwnFiles) {
  // With standard output closed, the module (or its temporary copy) would
  // be opened on descriptor 1 and taken for the output.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  Bytes module = many_references(3).build();
  dir.write("module.opo", module);
  const std::string closed = "Cannot write the listing: Bad file descriptor\n";
  Child output = run_in(dir.path, {"module.opo"}, [] { close(1); });
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.err, banner + closed);
  Child listing = run_in(dir.path, {}, [] { close(1); });
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.err, usage + banner + closed);
  Child both = run_piped(dir, module, 3, [] {
    close(0);
    close(1);
  });
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, banner + closed);
  EXPECT_EQ(read_file((dir.path / "module.opo").string()), module);
}

TEST(Hostile, TableThatIsAFifoIsReadThroughOneOpen) {
  ScratchDir plain, fifo;
  Bytes module = many_references(3).build();
  plain.write("OPLCMD.TAB", test_table);
  plain.write("module.opo", module);
  Child expected = run_in(plain.path, {"module.opo"});
  ASSERT_EQ(expected.status, 0);

  fifo.write("module.opo", module);
  std::string table_path = (fifo.path / "OPLCMD.TAB").string();
  ASSERT_EQ(mkfifo(table_path.c_str(), 0600), 0);
  const std::string table = test_table;
  // A second open would wait for a writer for ever: the alarm ends that.
  Child r = run_in(
      fifo.path, {"module.opo"}, [] { alarm(60); },
      [&] {
        int writer = open(table_path.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        write_all(writer, Bytes(table.begin(), table.end()));
        close(writer);
        std::signal(SIGPIPE, previous);
      });
  EXPECT_EQ(r.status, 0) << "status " << r.status << ": " << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, expected.out);
}

TEST(Hostile, FullNonBlockingStandardErrorGetsTheWholeMessage) {
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  // Filled to the brim before the tool starts.
  std::string filled;
  for (char chunk[512] = {}; write(ends[1], chunk, sizeof chunk) > 0;) filled.append(sizeof chunk, '\0');
  for (char byte = 0; write(ends[1], &byte, 1) > 0;) filled.push_back('\0');
  std::string received;
  Child r = run_in(
      dir.path, {"missing.opo"},
      [&] {
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
      },
      [&] {
        close(ends[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char chunk[4096];
        for (;;) {
          ssize_t got = read(ends[0], chunk, sizeof chunk);
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          received.append(chunk, static_cast<size_t>(got));
        }
        close(ends[0]);
      });
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(received.size(), filled.size());
  EXPECT_EQ(received.substr(filled.size()),
            banner + "Cannot open missing.opo: No such file or directory; " + usage);
}

#endif
