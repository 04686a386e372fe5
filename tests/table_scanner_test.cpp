// The table scanner reads entries exactly as the C library's formatted
// scanning does ("%x %x %25s", the rest of the token skipped, "%d"): checked
// in-process against fscanf itself on awkward and on random texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "optable/optable.h"

namespace {

struct Scanned {
  unsigned code, codeext, param;
  std::string mnemonic;
  bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scanned& s) {
  return os << std::hex << s.code << " " << s.codeext << " " << s.mnemonic << " " << std::dec << s.param;
}

// The entries as fscanf reads them, low 16 bits kept.
std::vector<Scanned> with_fscanf(std::string text) {
  std::vector<Scanned> entries;
  FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return entries;  // fmemopen refuses an empty buffer
  for (;;) {
    unsigned code = 0, codeext = 0;
    int param = 0;
    char mnemonic[26];
    if (std::fscanf(file, "%x %x %25s", &code, &codeext, mnemonic) != 3) break;
    if (std::fscanf(file, "%*[^ \t\n\v\f\r]") == EOF) break;
    if (std::fscanf(file, "%d", &param) != 1) break;
    entries.push_back({code & 0xFFFF, codeext & 0xFFFF, static_cast<unsigned>(param) & 0xFFFF, mnemonic});
  }
  std::fclose(file);
  return entries;
}

std::vector<Scanned> with_scan_entry(std::string text) {
  std::vector<Scanned> entries;
  FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) return entries;
  INSTR entry{};
  while (scan_entry(file, entry)) {
    entries.push_back({entry.code, entry.codeext, entry.param, entry.mnemonic});
    EXPECT_EQ(entry.length, entries.back().mnemonic.size());
  }
  std::fclose(file);
  return entries;
}

}  // namespace

TEST(TableScanner, AgreesWithTheCLibraryOnAwkwardInput) {
  const char* const cases[] = {
      "1a ff M 1",          "0x1a 0XFF M 1",      "0x 1 M 1",          "0xg 1 M 1",        "00x1 1 M 1",
      "-1 -0x2 M -3",       "+1 +0x2 M +3",       "- 1 M 1",           "+ 1 M 1",          "-0x 1 M 1",
      "1 2 M 0x10 5 6 N 7", "1 2 M 010",          "1 2 M 9999999999",  "1 2 M -9999999999", "1 2 M 2147483648",
      "fffffffff 1 M 1",    "ffffffffffffffffffff 1 M 1",   "123456789abcdef0123 1 M 65537",
      "1\n2\n\tM\v\f\r3",   "1 2 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 4", "1 2 ABCDEFGHIJKLMNOPQRSTUVWXY",
      "1 2 ABCDEFGHIJKLMNOPQRSTUVWXYZ", "1 2 ABCDEFGHIJKLMNOPQRSTUVWXY 4 5 6 7 8",
      "1 2 M",              "1 2",                "1",                 "",                 "   \n",
      "1 2 M 3junk",        "1 2 M 3 4",          "G 1 M 1",           "1 2 M x",          "1 2 M -",
      "1 2 M 3\n4 5 N 6\n", "1 2 %$&* 3",         "1 2 M 3\0004 5 N 6",
  };
  for (const char* text : cases) {
    std::string input(text);
    EXPECT_EQ(with_scan_entry(input), with_fscanf(input)) << "input: \"" << input << "\"";
  }
}

TEST(TableScanner, AgreesWithTheCLibraryOnRandomInput) {
  // Short texts over an alphabet of digits, signs, prefixes, letters and
  // white space, with a fixed seed.
  const std::string alphabet = "0123456789abcdefxXABCDEFgz+-  \t\n\r\v\f";
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string input(random() % 40, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(with_scan_entry(input), with_fscanf(input)) << "input: \"" << input << "\"";
  }
}
