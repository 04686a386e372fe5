// The table scanner's rules, those of formatted scanning with "%x %x %25s",
// the rest of the token skipped, then "%d": a table of awkward texts with the
// entries they must give, run in-process through the loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "optable/builtin_tables.h"
#include "optable/optable.h"
#include "optable/shipped_entries.h"

using namespace std::literals;

namespace {

struct Scanned {
  unsigned code, codeext;
  std::string mnemonic;
  unsigned param;
  bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scanned& s) {
  return os << std::hex << s.code << " " << s.codeext << " " << s.mnemonic << " " << std::dec << s.param;
}

std::vector<Scanned> loaded(std::string_view text) {
  kestren::OpTable table = kestren::table_from_text(text);
  std::vector<Scanned> entries;
  for (unsigned i = 0; i < table.size(); ++i) {
    const kestren::INSTR& entry = table[i];
    entries.push_back({entry.code, entry.codeext, entry.mnemonic, entry.param});
  }
  return entries;
}

struct ScanCase {
  std::string_view text;
  std::vector<Scanned> entries;
};

const ScanCase scan_cases[] = {
    {"1a ff M 1", {{0x1a, 0xff, "M", 1}}},
    // Prefixes: 0x or 0X after a leading 0; "0x" with no digit is 0.
    {"0x1a 0XFF M 1", {{0x1a, 0xff, "M", 1}}},
    {"0x 1 M 1", {{0x0, 0x1, "M", 1}}},
    {"-0x 1 M 1", {{0x0, 0x1, "M", 1}}},
    {"0xg 1 M 1", {}},
    {"00x1 1 M 1", {}},
    {"1 2 M 0x10 5 6 N 7", {{0x1, 0x2, "M", 0}}},
    {"1 2 M 010", {{0x1, 0x2, "M", 10}}},
    // Signs, and only the low 16 bits kept.
    {"-1 -0x2 M -3", {{0xffff, 0xfffe, "M", 65533}}},
    {"+1 +0x2 M +3", {{0x1, 0x2, "M", 3}}},
    {"- 1 M 1", {}},
    {"+ 1 M 1", {}},
    // Overflow saturates: hexadecimal at all ones, decimal at the 64-bit
    // limits; the low 16 bits of the rest.
    {"1 2 M 9999999999", {{0x1, 0x2, "M", 58367}}},
    {"1 2 M -9999999999", {{0x1, 0x2, "M", 7169}}},
    {"1 2 M 2147483648", {{0x1, 0x2, "M", 0}}},
    {"1 2 M 1234567890123456789", {{0x1, 0x2, "M", 33045}}},
    {"fffffffff 1 M 1", {{0xffff, 0x1, "M", 1}}},
    {"ffffffffffffffffffff 1 M 1", {{0xffff, 0x1, "M", 1}}},
    {"123456789abcdef0123 1 M 65537", {{0xffff, 0x1, "M", 1}}},
    {"-9223372036854775809 1 M 1", {{0xffff, 0x1, "M", 1}}},
    // Every kind of white space separates; mnemonics are cut at 25.
    {"1\n2\n\tM\v\f\r3", {{0x1, 0x2, "M", 3}}},
    {"1 2 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 4", {{0x1, 0x2, "ABCDEFGHIJKLMNOPQRSTUVWXY", 4}}},
    {"1 2 ABCDEFGHIJKLMNOPQRSTUVWXY 4 5 6 7 8",
     {{0x1, 0x2, "ABCDEFGHIJKLMNOPQRSTUVWXY", 4}, {0x5, 0x6, "7", 8}}},
    {"1 2 %$&* 3", {{0x1, 0x2, "%$&*", 3}}},
    // Incomplete entries end the table.
    {"1 2 ABCDEFGHIJKLMNOPQRSTUVWXY", {}},
    {"1 2 ABCDEFGHIJKLMNOPQRSTUVWXYZ", {}},
    {"1 2 M", {}},
    {"1 2", {}},
    {"1", {}},
    {"", {}},
    {"   \n", {}},
    {"G 1 M 1", {}},
    {"1 2 M x", {}},
    {"1 2 M -", {}},
    // What follows an entry belongs to the next one.
    {"1 2 M 3junk", {{0x1, 0x2, "M", 3}}},
    {"1 2 M 3 4", {{0x1, 0x2, "M", 3}}},
    {"1 2 M 3\n4 5 N 6\n", {{0x1, 0x2, "M", 3}, {0x4, 0x5, "N", 6}}},
    // A NUL byte is no white space: it ends a number, and a mnemonic's text.
    {"1 2 M 3\0004 5 N 6"sv, {{0x1, 0x2, "M", 3}}},
    {"1 2 M\0 3 4 5 N 6"sv, {{0x1, 0x2, "M", 3}, {0x4, 0x5, "N", 6}}},
};

}  // namespace

// The shipped table's entries come ready from the build when the text read
// is the shipped one; they must be what scanning that text gives, every
// byte of each record (a trailing line break changes the text, not its
// entries, so that text is scanned). A table that is the shipped text cut
// short, or one that goes on past it, is scanned too.
TEST(TableScanner, BuiltInEntriesAreTheScannedOnes) {
  std::string shipped(kestren::builtin_oplcmd_tab());
  ASSERT_FALSE(kestren::shipped_entries().empty()) << "the build read no entries from the shipped OPLCMD.TAB";
  kestren::OpTable ready = kestren::table_from_text(shipped);
  kestren::OpTable scanned = kestren::table_from_text(shipped + "\n");
  ASSERT_EQ(ready.size(), scanned.size());
  ASSERT_EQ(ready.size(), kestren::shipped_entries().size());
  ASSERT_EQ(kestren::OpTable::builtin().size(), ready.size());
  for (unsigned i = 0; i < ready.size(); ++i) {
    EXPECT_EQ(&ready[i], &kestren::shipped_entries()[i]);
    EXPECT_EQ(&kestren::OpTable::builtin()[i], &kestren::shipped_entries()[i]);
    EXPECT_EQ(std::memcmp(&ready[i], &scanned[i], sizeof(kestren::INSTR)), 0)
        << "entry " << i << ": " << scanned[i].mnemonic;
  }
  std::string cut = shipped.substr(0, shipped.rfind(' '));
  EXPECT_EQ(loaded(cut), loaded(cut + " "));
  EXPECT_EQ(loaded(cut).size(), ready.size() - 1);
  EXPECT_EQ(loaded(shipped + "1 2 More 3\n").size(), ready.size() + 1);
  EXPECT_EQ(loaded(shipped + "1 2 More 3\n").back(), (Scanned{1, 2, "More", 3}));
}

TEST(TableScanner, ReadsEntriesByTheScanningRules) {
  for (const ScanCase& c : scan_cases) {
    EXPECT_EQ(loaded(c.text), c.entries) << "input: \"" << std::string(c.text) << "\"";
  }
}

#if defined(__GLIBC__)
// The entries as the C library's own fscanf reads them, low 16 bits kept.
// The scanner converts as glibc does with a 64-bit long (what "%x" and "%d"
// use on 64-bit systems) on every platform; "%llx" and "%lld" convert that
// way on 32-bit systems too, where "%x" saturates at 32 bits.
std::vector<Scanned> with_fscanf(std::string text) {
  std::vector<Scanned> entries;
  FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return entries;  // fmemopen refuses an empty buffer
  for (;;) {
    unsigned long long code = 0, codeext = 0;
    long long param = 0;
    char mnemonic[26];
    if (std::fscanf(file, "%llx %llx %25s", &code, &codeext, mnemonic) != 3) break;
    if (std::fscanf(file, "%*[^ \t\n\v\f\r]") == EOF) break;
    if (std::fscanf(file, "%lld", &param) != 1) break;
    entries.push_back({static_cast<unsigned>(code & 0xFFFF), static_cast<unsigned>(codeext & 0xFFFF),
                       mnemonic, static_cast<unsigned>(param & 0xFFFF)});
  }
  std::fclose(file);
  return entries;
}
#endif

TEST(TableScanner, AgreesWithGlibcFscanfOnRandomInput) {
#if defined(__GLIBC__)
  // Short texts over an alphabet of digits, signs, prefixes, letters and
  // white space, with a fixed seed.
  const std::string alphabet = "0123456789abcdefxXABCDEFgz+-  \t\n\r\v\f";
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string input(random() % 40, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(loaded(input), with_fscanf(input)) << "input: \"" << input << "\"";
  }
#else
  GTEST_SKIP() << "compares with glibc's fscanf, whose rules the table follows; this C library's may differ";
#endif
}
