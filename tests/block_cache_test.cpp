// A module larger than the input's block cache, whose tables lie past the
// cache's reach from the procedures: listed from a file (through the cache,
// blocks evicted and read again), from memory and from a pipe (through the
// temporary copy), the listing is the same.
#include <gtest/gtest.h>

#include <string>

#include "kit/samples.h"
#include "optable/optable.h"
#include "output/sink.h"
#include "reader/run.h"
#include "tests/harness.h"

using namespace fixture;

namespace {

// 40 procedures of about 60 KB of code each (2.4 MB in all), then the
// procedure table, the OPX table and the second header at the end. The
// table's last two entries name the first two procedures again, whose
// blocks the cache (1 MiB) no longer holds by then.
Bytes large_module(size_t& procedure_table) {
  Module m;
  m.opx = std::vector<Opx>{{"DATE", 0x10000001, 0x100}};
  Procedure p;
  p.declarations = {{"A%", INT, 0x12}};
  p.calls = {{"P0", 0}};
  while (p.code.size() < 60000) {
    Bytes part = every_kind_code();
    p.code.insert(p.code.end(), part.begin(), part.end());
  }
  for (int i = 0; i < 40; ++i) {
    p.name = std::string("P").append(std::to_string(i));
    m.procedures.push_back(p);
  }
  Writer w{m.build()};
  // The second header is the last 20 bytes; its procedure table position is
  // at its offset 12.
  size_t second = w.size() - 20;
  procedure_table = w.data[second + 12] | w.data[second + 13] << 8 | w.data[second + 14] << 16 |
                    static_cast<size_t>(w.data[second + 15]) << 24;
  // Entries: a name, the header position, the line.
  size_t at = procedure_table;
  std::vector<size_t> starts;
  for (int i = 0; i < 40; ++i) {
    size_t length = w.data[at];
    starts.push_back(at + 1 + length);
    at += length + 7;
  }
  auto start_of = [&](size_t field) {
    return static_cast<uint32_t>(w.data[field] | w.data[field + 1] << 8 | w.data[field + 2] << 16 |
                                 static_cast<uint32_t>(w.data[field + 3]) << 24);
  };
  w.patch32(starts[38], start_of(starts[0]));
  w.patch32(starts[39], start_of(starts[1]));
  return w.data;
}

}  // namespace

TEST(BlockCache, PastItsReachFileMemoryAndPipeAgree) {
  size_t table_position = 0;
  Bytes module = large_module(table_position);
  ASSERT_GE(module.size(), 2u << 20);
  ASSERT_GE(table_position, 2u << 20) << "the procedure table is not past the cache's reach";
  kestren::OpTable table = kestren::table_from_text(shipped_table());

  kestren::StringSink from_memory;
  kestren::Outcome memory = kestren::list_module(module, "module.opo", table, from_memory);
  ASSERT_EQ(memory.status, 0) << memory.message;
  // The two entries that name procedures listed long before.
  EXPECT_NE(from_memory.text.find("Procedure name   : 'P38' , Start :       22 ,"), std::string::npos);
  EXPECT_NE(from_memory.text.find("Procedure name   : 'P0' , Start :       22 ,"), std::string::npos);

  ScratchDir dir;
  dir.write("module.opo", module);
  dir.write("OPLCMD.TAB", shipped_table());
  kestren::StringSink from_file;
  kestren::Outcome file = kestren::list_module((dir.path() / "module.opo").string(), table, from_file);
  EXPECT_EQ(file.status, 0) << file.message;
  EXPECT_TRUE(from_file.text == from_memory.text)
      << "the listing from the file differs from the one from memory";

#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: the pipe is set up on standard input before exec";
#else
  Result piped = run_piped(dir.path(), module);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == from_memory.text) << "the listing from a pipe differs from the one from memory";
#endif
}
