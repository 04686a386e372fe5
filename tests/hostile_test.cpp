// Inputs and surroundings a byte-feeding fuzzer does not make: long global
// reference lists, memory running out at every point, a table that is a
// directory or a FIFO, standard descriptors closed, non-blocking outputs
// read slowly or full, and the temporary copy of a pipe in a folder that
// cannot take it.
// These start the tool with POSIX process controls (limits, descriptors set
// up before exec), so they run on POSIX systems only. (A listing appended to
// its own input is checked on every platform, in surroundings_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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
    std::string name = std::string("G").append(std::to_string(i));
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

const std::string usage = "Usage KESTREN infile.[app|opo] >outfile.txt\n";

}  // namespace

TEST(Hostile, LongGlobalListsFlatMemoryFirstMatch) {
  // Global reference k sits in slot 2k, kept in 16 bits: references 32768
  // and on reuse the slots of the first ones, whose labels win.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("small.opo", many_references(32770).build());
  Result small = run_in(dir.path(), {"small.opo"});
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
  Result large = run_in(dir.path(), {"large.opo"});
  EXPECT_NE(large.out.find("Global reference : 'G" + std::to_string(count - 1) + "' , type : %\n"),
            std::string::npos);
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

namespace {

// Sets the address-space limit of the child, in KiB.
std::function<void()> address_space(rlim_t kib) {
  return [kib] {
    rlimit limit{kib * 1024, kib * 1024};
    setrlimit(RLIMIT_AS, &limit);
  };
}

// A pipe whose write end does not block.
bool nonblocking_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) return false;
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  return true;
}

// A run with the child's `descriptor` on the write end of `ends`; here that
// end is closed, `wait` passes, and the read end is read to its end into
// `received`, with a pause of `pause` before every 16th read.
Launch into_pipe(const int (&ends)[2], int descriptor, std::string& received, std::chrono::milliseconds wait,
                 std::chrono::milliseconds pause) {
  Launch launch;
  launch.in_child = [&ends, descriptor] {
    dup2(ends[1], descriptor);
    close(ends[0]);
    close(ends[1]);
  };
  launch.alongside = [&ends, &received, wait, pause] {
    close(ends[1]);
    std::this_thread::sleep_for(wait);
    char chunk[4096];
    for (int reads = 0;; ++reads) {
      if (reads % 16 == 0) std::this_thread::sleep_for(pause);
      ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(chunk, static_cast<size_t>(got));
    }
    close(ends[0]);
  };
  return launch;
}

}  // namespace

TEST(Hostile, LongLabelsIn16MiBAndOutOfMemoryIsOneLine) {
  if (sanitized)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limits allow";
  // 32768 references with 255-character names: about 9 MB of labels, which
  // must fit in an address space of 16 MiB with the rest of the tool.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("module.opo", many_references(32768, 255).build());
  Result full = run_in(dir.path(), {"module.opo"});
  ASSERT_EQ(full.status, 0) << full.err;
  Result within = run_in(dir.path(), {"module.opo"}, {.in_child = address_space(16 * 1024)});
  EXPECT_EQ(within.status, 0) << within.err;
  EXPECT_TRUE(within.out == full.out) << "the listing differs under a 16 MiB address space";

  // With less room the labels run out of memory part of the way.
  Result limited = run_in(dir.path(), {"module.opo"}, {.in_child = address_space(9 * 1024)});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, banner + "Out of memory\n");
  EXPECT_EQ(full.out.compare(0, limited.out.size(), limited.out), 0) << "not a prefix of the full listing";
  EXPECT_NE(limited.out.find("Global reference : '"), std::string::npos) << "the listing so far is missing";
}

TEST(Hostile, EveryAddressSpaceLimitEndsWithTheContract) {
  if (sanitized)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limits allow";
  // From limits too small to start the program at all up to enough for the
  // run: once the program has written anything, it ends with status 0 and
  // the banner, or status 1 and the banner and one line (the table's
  // messages alone). Nothing is allocated before the program can report
  // running out, so it never aborts.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", shipped_table());
  dir.write("hello.opo", read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo"));
  Result whole = run_in(dir.path(), {"hello.opo"});
  ASSERT_EQ(whole.status, 0);
  int listed = 0;
  for (rlim_t kib = 1024; kib <= 8 * 1024; kib += 16) {
    Result r = run_in(dir.path(), {"hello.opo"}, {.in_child = address_space(kib)});
    SCOPED_TRACE(std::to_string(kib) + " KiB: status " + std::to_string(r.status) + ", signal " +
                 std::to_string(r.signal) + ", stderr: " + r.err);
    EXPECT_NE(r.signal, SIGABRT);
    if (r.out.empty() && r.err.rfind(banner, 0) != 0 && r.err.rfind("Cannot ", 0) != 0)
      continue;  // never ran
    if (r.err.rfind(banner, 0) == 0) {
      std::string message = r.err.substr(banner.size());
      EXPECT_TRUE(r.status == 0 ? message.empty() : r.status == 1 && message == "Out of memory\n");
      if (r.status == 0) {
        EXPECT_TRUE(r.out == whole.out);
        ++listed;
      }
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err == "Cannot allocate memory for OPLCMD.TAB\n" || r.err == "Cannot open OPLCMD.TAB\n");
    }
  }
  EXPECT_GT(listed, 0) << "no limit let the run through";
}

TEST(Hostile, TableThatIsADirectoryEndsTheRun) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "OPLCMD.TAB");
  dir.write("module.opo", many_references(1).build());
  for (std::vector<std::string> args : {std::vector<std::string>{"module.opo"}, std::vector<std::string>{}}) {
    Result r = run_in(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open OPLCMD.TAB\n");
  }
}

TEST(Hostile, SlowNonBlockingOutputGetsTheWholeListing) {
  // A listing several times a pipe's capacity, written into a non-blocking
  // pipe whose reader takes small bites with pauses.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("module.opo", many_references(60000).build());
  Result expected = run_in(dir.path(), {"module.opo"});
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(expected.out.size(), 512u * 1024);

  int pipe_ends[2];
  ASSERT_TRUE(nonblocking_pipe(pipe_ends));
  std::string received;
  Result r =
      run_in(dir.path(), {"module.opo"},
             into_pipe(pipe_ends, 1, received, std::chrono::milliseconds(0), std::chrono::milliseconds(2)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_TRUE(received == expected.out)
      << "received " << received.size() << " of " << expected.out.size() << " bytes";
}

TEST(Hostile, InputThatCannotSeekIsListedAsAFile) {
  // A pipe on standard input, named as /dev/stdin.
  if (!std::filesystem::exists("/dev/stdin")) GTEST_SKIP() << "no /dev/stdin here";
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  Bytes module = many_references(40).build();
  dir.write("module.opo", module);
  Result expected = run_in(dir.path(), {"module.opo"});
  ASSERT_EQ(expected.status, 0);
  Result piped = run_piped(dir.path(), module);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected.out);
}

TEST(Hostile, PipeCopyThatCannotBeMadeIsOneLine) {
  // A module larger than the copy's first write to the file system and
  // smaller than stdio's buffer, so that with a file size limit it is the
  // final flush that fails: the reason must be that flush's own.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  std::filesystem::create_directory(dir.path() / "tmp");
  Bytes module = many_references(300).build();
  ASSERT_GT(module.size(), 1024u);
  ASSERT_LT(module.size(), 4096u);
  const std::string tmp = (dir.path() / "tmp").string(), absent = (dir.path() / "absent").string(),
                    file = (dir.path() / "OPLCMD.TAB").string();
  struct Case {
    const char* name;
    std::string folder;
    bool limit_file_size;
    std::string reason;
  };
  for (const Case& c : {Case{"missing folder", absent, false,
                             "cannot make a temporary copy in " + absent + ": No such file or directory"},
                        Case{"folder that is a file", file, false,
                             "cannot make a temporary copy in " + file + ": Not a directory"},
                        Case{"file size limit", tmp, true,
                             "cannot write the temporary copy in " + tmp + ": File too large"}}) {
    SCOPED_TRACE(c.name);
    Result r = run_piped(dir.path(), module, 0, [&] {
      setenv("TMPDIR", c.folder.c_str(), 1);
      if (c.limit_file_size) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes listed";
    EXPECT_EQ(r.err, banner + "/dev/stdin: " + c.reason + "\n");
  }
  // In a folder that can take it, the copy is listed and leaves nothing.
  Result listed = run_piped(dir.path(), module, 0, [&] { setenv("TMPDIR", tmp.c_str(), 1); });
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Global reference : 'G299' , type : %\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary copy stayed";
}

TEST(Hostile, ClosedStdDescriptorsNeverTheToolsFiles) {
  // With standard output closed, the module (or its temporary copy) would
  // be opened on descriptor 1 and taken for the output.
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  Bytes module = many_references(3).build();
  dir.write("module.opo", module);
  const std::string closed = "Cannot write the listing: Bad file descriptor\n";
  Result output = run_in(dir.path(), {"module.opo"}, {.in_child = [] { close(1); }});
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.err, banner + closed);
  Result listing = run_in(dir.path(), {}, {.in_child = [] { close(1); }});
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.err, usage + banner + closed);
  Result both = run_piped(dir.path(), module, 3, [] {
    close(0);
    close(1);
  });
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, banner + closed);
  EXPECT_EQ(read_file((dir.path() / "module.opo").string()), module);
}

TEST(Hostile, TableThatIsAFifoIsReadThroughOneOpen) {
  // A second open would wait for a writer for ever (the watchdog would end
  // the run).
  ScratchDir plain, fifo;
  Bytes module = many_references(3).build();
  plain.write("OPLCMD.TAB", test_table);
  plain.write("module.opo", module);
  Result expected = run_in(plain.path(), {"module.opo"});
  ASSERT_EQ(expected.status, 0);

  fifo.write("module.opo", module);
  std::string table_path = (fifo.path() / "OPLCMD.TAB").string();
  ASSERT_EQ(mkfifo(table_path.c_str(), 0600), 0);
  const std::string table = test_table;
  Result r = run_in(fifo.path(), {"module.opo"}, {.alongside = [&] {
                      int writer = open(table_path.c_str(), O_WRONLY);
                      if (writer < 0) return;
                      auto previous = std::signal(SIGPIPE, SIG_IGN);
                      write_all(writer, Bytes(table.begin(), table.end()));
                      close(writer);
                      std::signal(SIGPIPE, previous);
                    }});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, expected.out);
}

TEST(Hostile, FullNonBlockingStderrGetsTheMessage) {
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  int ends[2];
  ASSERT_TRUE(nonblocking_pipe(ends));
  // Filled to the brim before the tool starts.
  size_t filled = 0;
  for (char chunk[512] = {}; write(ends[1], chunk, sizeof chunk) > 0;) filled += sizeof chunk;
  for (char byte = 0; write(ends[1], &byte, 1) > 0;) ++filled;
  std::string received;
  Result r =
      run_in(dir.path(), {"missing.opo"},
             into_pipe(ends, 2, received, std::chrono::milliseconds(100), std::chrono::milliseconds(0)));
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(received.size(), filled);
  EXPECT_EQ(received.substr(filled), banner + "Cannot open missing.opo: No such file or directory; " + usage);
}

#endif
