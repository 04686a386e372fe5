// What surrounds a run and is the same on every platform: names with control
// characters in messages, the listing appended to its own input, and the
// copy of an input that cannot seek. The POSIX-only surroundings (closed and
// non-blocking descriptors, FIFOs, process limits) are in hostile_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "objfile/pipe_copy.h"
#include "output/escaped_name.h"
#include "tests/harness.h"

using namespace fixture;
using kestren::copy_to_temporary;
using kestren::escaped_name;
using kestren::pipe_copy_trouble;
using kestren::PipeCopy;

namespace {

struct EscapeCase {
  const char* name;
  std::string raw, shown;
};

NAMED_CASES(EscapeCase)

class EscapedNames : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedNames, OnlyControls) { EXPECT_EQ(escaped_name(GetParam().raw), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapedNames,
    testing::Values(EscapeCase{"Plain", "dir/m.opo", "dir/m.opo"},
                    EscapeCase{"WindowsBackslashes", "C:\\new\\m.opo", "C:\\new\\m.opo"},
                    EscapeCase{"LineEndsAndTab", "a\nb\rc\td", "a\\nb\\rc\\td"},
                    EscapeCase{"TerminalTitleSequence", "\x1b]0;owned\x07.opo", "\\x1b]0;owned\\x07.opo"},
                    EscapeCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                    EscapeCase{"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6",
                               "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6"},
                    EscapeCase{"Utf8FormOfC1Control",
                               "a\xc2\x9b"
                               "31m",
                               "a\\xc2\\x9b31m"},
                    EscapeCase{"LoneC1Byte",
                               "a\x9b"
                               "31m",
                               "a\\x9b31m"},
                    EscapeCase{"OtherSingleByteText", "\xe9t\xe9 \xa0", "\xe9t\xe9 \xa0"},
                    EscapeCase{"CutUtf8BeforeAControl", "\xc2", "\xc2"}),
    case_name<EscapeCase>);

TEST(Surroundings, ControlCharactersNameIsOneLine) {
  Result r = run({"no\nsuch\x1b]0;t\x07.opo"}, test_table);
  EXPECT_EQ(r.status, 1);
  const std::string start = banner + "Cannot open no\\nsuch\\x1b]0;t\\x07.opo: ";
  EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
#if !defined(_WIN32)
  // Windows names cannot hold control characters; on POSIX the stream's
  // own messages name the file the same way.
  Result cut = run({"tab\there.opo"}, test_table, {{"tab\there.opo", Bytes{0x37, 0, 0}}});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err,
            banner + "tab\\there.opo: unexpected end of file at position 0x3 (the file has 0x3 bytes)\n");
#endif
}

TEST(Surroundings, ListingAppendedToItsOwnInputIsRefused) {
  Module m;
  Procedure p;
  p.code = hex("76");
  m.procedures = {p};
  Bytes module = m.build();
  ScratchDir dir;
  dir.write("OPLCMD.TAB", test_table);
  dir.write("module.opo", module);
  dir.write("x.txt", "x");
  Result r = run_in(dir.path(), {"module.opo"}, {.stdout_appended_to = "module.opo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "module.opo: input file is output file\n");
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == module) << "the module was changed";
  // Appending to another file is an ordinary listing.
  Result other = run_in(dir.path(), {"module.opo"}, {.stdout_appended_to = "x.txt"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out.rfind("xID 0   : 10000037\n", 0), 0u);
}

// The copy stops at its limit: a file of exactly `limit` bytes is copied
// whole, one byte more is refused with one line. (The real limit, over 4 GiB,
// is too large to feed in a test; a file stands in for the pipe.)
TEST(Surroundings, PipeCopyTakesUpToItsLimitAndNoMore) {
  Bytes bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::FILE* source = std::tmpfile();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), source), bytes.size());

  std::rewind(source);
  PipeCopy whole = copy_to_temporary(source, bytes.size());
  ASSERT_EQ(whole.trouble, PipeCopy::none) << pipe_copy_trouble(whole, "in");
  EXPECT_EQ(whole.size, bytes.size());
  Bytes copied(bytes.size() + 1);
  std::rewind(whole.file);
  EXPECT_EQ(std::fread(copied.data(), 1, copied.size(), whole.file), bytes.size());
  copied.pop_back();
  EXPECT_TRUE(copied == bytes) << "the copy differs";
  std::fclose(whole.file);

  std::rewind(source);
  PipeCopy cut = copy_to_temporary(source, bytes.size() - 1);
  EXPECT_EQ(cut.trouble, PipeCopy::too_long);
  EXPECT_EQ(cut.file, nullptr);
  EXPECT_EQ(pipe_copy_trouble(cut, "/dev/stdin"),
            "/dev/stdin: longer than any module can be (more than 0x30d3f bytes)");
  std::fclose(source);
}

}  // namespace
