// Opcode table loading and the run sequence: listing mode, decoding mode,
// streams, exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness.h"

using namespace fixture;

namespace {

// Listing mode puts this line on standard error ahead of the banner, so the order in usage +
// banner is part of what the tests check.
const std::string usage = "Usage KESTREN infile.[app|opo] >outfile.txt\n";

// The count is passed in and not taken from the rows, so a program that announces a wrong number
// fails even when its rows are right.
std::string listing_of(int count, const std::string& rows) {
  return "Got " + std::to_string(count) + " opl codes\nReading ... Done\n" + rows;
}

}  // namespace

// None, two and three arguments all give the listing. No input files are supplied for the names,
// yet the status must be 0, so the arguments may not be opened.
TEST(RunSequence, ListingModeForAnyArgumentCountButOne) {
  const std::string table = "1a ff Push 1\n57 20 Fn 5\n";
  // The first element spells out its type because the loop's list type is deduced from it; bare
  // braces alone would give the compiler nothing to deduce.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.opo", "b.opo"}, {"x", "y", "z"}}) {
    Result r = run(args, table);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing_of(2, "1a ff Push 1\n57 20 Fn 5\n"));
    EXPECT_EQ(r.err, usage + banner);
  }
}

TEST(RunSequence, OneArgumentDecodesAndWritesOnlyTheBanner) {
  Module module;
  Result r = run_module(module.build());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix
  // without searching the rest of the listing.
  EXPECT_EQ(r.out.rfind("ID 0   : 10000037\n", 0), 0u);
}

TEST(RunSequence, FileNameWithSpacesIsOneArgument) {
  // Split at its spaces it would be three arguments, and listing mode.
  Module module;
  Result r = run({"a module file.opo"}, test_table, {{"a module file.opo", module.build()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out.rfind("ID 0   : 10000037\n", 0), 0u);
}

// std::nullopt leaves the table file out, unlike the empty string further down, which gives a
// table with no entries. Neither usage nor banner may appear, whatever the argument count, so the
// table has to be opened before either is written.
TEST(RunSequence, MissingTableStopsBeforeAnythingElse) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"m.opo"}}) {
    Result r = run(args, std::nullopt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open OPLCMD.TAB\n");
  }
}

// The banner is already out when the open fails. The usage text follows on the same line after a
// semicolon, which keeps the failure to one line.
TEST(RunSequence, UnopenableInputIsOneLineAfterTheBanner) {
  Result r = run({"missing.opo"}, test_table);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, banner +
                       "Cannot open missing.opo: No such file or directory; Usage KESTREN infile.[app|opo] "
                       ">outfile.txt\n");
}

TEST(RunSequence, DirectoryAsInputFailsCleanly) {
  Result r = run({"."}, test_table);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
#if defined(_WIN32)
  // Windows does not open a directory as a file at all.
  EXPECT_EQ(r.err,
            banner + "Cannot open .: Permission denied; Usage KESTREN infile.[app|opo] >outfile.txt\n");
#else
  // POSIX opens it, and the first read fails.
  EXPECT_EQ(r.err, banner + ".: cannot read at position 0x0: Is a directory\n");
#endif
}

TEST(RunSequence, ListingThatCannotBeWrittenIsAFailure) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: needs /dev/full, a device on which every write fails for lack of space";
#endif
  // GTEST_SKIP returns from the test, so on a POSIX system without this device, macOS for one,
  // nothing below runs.
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs /dev/full, which this system does not have";
  Module module;
  const std::string full = "Cannot write the listing: No space left on device\n";
  Result r = run({"module.opo"}, test_table, {{"module.opo", module.build()}}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + full);
  // Listing mode too: its usage line and the banner, then the one line.
  Result listing = run({}, test_table, {}, "/dev/full");
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.err, usage + banner + full);
}

// With no entry to match, an opcode takes no operand bytes: the three bytes of code give three
// rows at offsets 0, 1 and 2. Opcodes are shown in hexadecimal without padding, so 0a appears as
// a.
TEST(RunSequence, EmptyTableDecodesEveryOpcodeAsUnlisted) {
  Module module;
  Procedure p;
  p.code = hex("76 57 0a");
  module.procedures = {p};
  Result r = run_module(module.build(), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n    0 -> ??? 76\n    1 -> ??? 57\n    2 -> ??? a\n\n"), std::string::npos) << r.out;
}

// Each case: table text, and the rows listing mode must show for it.
struct TableCase {
  // Goes into the generated test's name, where GoogleTest accepts just letters, digits and
  // underscores, and no duplicates within the suite.
  const char* name;
  std::string text;
  int count;
  std::string rows;
};

NAMED_CASES(TableCase)

class TableLoading : public testing::TestWithParam<TableCase> {};

TEST_P(TableLoading, LeadingEntries) {
  const TableCase& c = GetParam();
  EXPECT_EQ(list_table(c.text), listing_of(c.count, c.rows));
}

// Fields are read as a stream of tokens, so line breaks mean nothing: in FieldsAcrossLines the
// first 2 after A is its parameter and the second 2 starts the next entry. Numbers keep their low
// 16 bits: hexadecimal 12345 becomes 2345, decimal 65537 becomes 1. The first malformed field ends
// the table, so in FirstEntryMalformed the good second line is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableLoading,
    testing::Values(TableCase{"Empty", "", 0, ""}, TableCase{"OnlyWhitespace", " \n\t\n", 0, ""},
                    TableCase{"FirstEntryMalformed", "zz ff A 1\n1 ff B 0\n", 0, ""},
                    TableCase{"OneEntry", "1a ff Mnemonic 1\n", 1, "1a ff Mnemonic 1\n"},
                    TableCase{"HexPrefixes", "0x57 0x20 Fn 0\n0X2b 0Xff S 4\n", 2, "57 20 Fn 0\n2b ff S 4\n"},
                    TableCase{"MinusOneAs65535", "1 ff A -1\n", 1, "1 ff A 65535\n"},
                    TableCase{"LowSixteenBitsKept", "12345 1ff A 65537\n", 1, "2345 1ff A 1\n"},
                    TableCase{"SignedHexFields", "-1 +ff A +3\n", 1, "ffff ff A 3\n"},
                    TableCase{"FieldsAcrossLines", "1\nff\n  A\n\n2 2 ff B 5", 2, "1 ff A 2\n2 ff B 5\n"},
                    TableCase{"MalformedMidway", "1 ff A 0\n2 ff B x\n3 ff C 0\n", 1, "1 ff A 0\n"},
                    TableCase{"TruncatedLastEntry", "1 ff A 0\n2 ff B\n", 1, "1 ff A 0\n"},
                    TableCase{"ExtraTokenIsAnEntry", "1 ff A 0 2 ff B 1 junk\n", 2, "1 ff A 0\n2 ff B 1\n"},
                    TableCase{"LongMnemonicCutTo25", "1 ff ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 7\n2 ff B 1\n", 2,
                              "1 ff ABCDEFGHIJKLMNOPQRSTUVWXY 7\n2 ff B 1\n"},
                    TableCase{"Exactly25Characters", "1 ff ABCDEFGHIJKLMNOPQRSTUVWXY 7\n", 1,
                              "1 ff ABCDEFGHIJKLMNOPQRSTUVWXY 7\n"},
                    TableCase{"DuplicatesInOrder", "5 ff A 0\n5 ff B 0\n", 2, "5 ff A 0\n5 ff B 0\n"}),
    case_name<TableCase>);

TEST(TableLoading, ManyEntries) {
  std::string text, rows;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    // Written exactly as listing mode prints a row, so one string serves as input and expectation.
    // Splitting i into low byte and the rest keeps the code pairs distinct; the last line, for
    // 2999, is "b7 b M2999 3".
    snprintf(line, sizeof line, "%x %x M%d %d\n", i & 0xFF, i >> 8, i, i % 14);
    text += line;
    rows += line;
  }
  EXPECT_EQ(list_table(text), listing_of(3000, rows));
}

// The input goes two entries past the limit. A row "1 ff M 0" with its line break is 9 bytes, so
// the total size shows that 65535 rows were listed as well as announced.
TEST(TableLoading, MoreThan65535EntriesKeepsTheFirst65535) {
  std::string text;
  for (int i = 0; i < 65537; ++i) text += "1 ff M 0\n";
  std::string listed = list_table(text);
  EXPECT_EQ(listed.rfind("Got 65535 opl codes\nReading ... Done\n", 0), 0u);
  EXPECT_EQ(listed.size(), std::string("Got 65535 opl codes\nReading ... Done\n").size() + 65535 * 9);
}
