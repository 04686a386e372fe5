// A module larger than 4 GiB: its procedure table starts just below 4 GiB
// and runs past it, with the procedure headers shortly before it. The file
// is sparse (its holes take no disk space), and its listing must be the one
// of the same module laid out near the start of a small file, with only the
// positions changed. On a 32-bit system this needs 64-bit file positions in
// every part that opens or seeks the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness.h"

using namespace fixture;

namespace {

// Positions of the parts, from `base`: three procedures, then the table,
// whose last entry straddles base + 0x1000.
constexpr uint32_t procedure_at[] = {0xd00, 0xe00, 0xf00};
constexpr uint32_t table_at = 0xfe0;
constexpr const char* names[] = {"MAIN", "SECOND", "THIRD%"};

Procedure procedure(int i) {
  Procedure p;
  p.name = names[i];
  p.line = static_cast<uint16_t>(10 * i);
  p.parameters = {INT};
  p.code = hex("00 12 00 4f 05 76");  // the parameter, a literal, a return
  return p;
}

// The module with everything at `base` + the offsets above, written to
// `path` as a sparse file: only the header and the parts are written.
void write_module(const std::string& path, uint64_t base) {
  Module header;
  header.second_header_first = true;
  Bytes start = header.build();
  // The second header, at 20, gives the procedure table's position at 12.
  Writer patched{start};
  patched.patch32(20 + 12, static_cast<uint32_t>(base + table_at));

  Writer table;
  for (int i = 0; i < 3; ++i) {
    table.str(names[i]).u32(static_cast<uint32_t>(base + procedure_at[i])).u16(procedure(i).line);
  }
  table.u8(0);
  ASSERT_GT(table_at + table.size(), 0x1000u) << "the table no longer straddles base + 0x1000";

  std::ofstream file(path, std::ios::binary);
  auto put = [&](uint64_t position, const Bytes& bytes) {
    file.seekp(static_cast<std::streamoff>(position));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put(0, patched.data);
  for (int i = 0; i < 3; ++i) put(base + procedure_at[i], procedure(i).bytes());
  put(base + table_at, table.data);
  file.close();
  ASSERT_TRUE(file) << "cannot write " << path;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// As the listing prints positions: hexadecimal, at least `width` wide.
std::string hex(uint64_t value, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%*llx", width, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

TEST(LargeFile, ProcedureTablePast4GiBListsAsNearTheStart) {
  const uint64_t far = 0xfffff000u;
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  write_module((dir.path() / "near.opo").string(), 0);
  write_module((dir.path() / "far.opo").string(), far);

  Result near = run_in(dir.path(), {"near.opo"});
  ASSERT_EQ(near.status, 0) << near.err;
  std::string expected = replace_all(near.out, "Offset Proc : " + hex(table_at, 0) + "\n",
                                     "Offset Proc : " + hex(far + table_at, 0) + "\n");
  for (uint32_t at : procedure_at) {
    expected = replace_all(expected, "Start : " + hex(at, 8) + " ,", "Start : " + hex(far + at, 8) + " ,");
  }
  ASSERT_NE(expected, near.out);

  Result listed = run_in(dir.path(), {"far.opo"});
  EXPECT_EQ(listed.err, banner);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, expected);
}
