// kestren-src spells what the module leaves open as a person writes it:
// character codes, masks and clarifying brackets. Each case is a procedure
// body as someone wrote it and the body kestren-src writes for its module;
// both translate to the same bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "harness.h"
#include "source/rebuild.h"
#include "translate/translate.h"

namespace {

struct Case {
  const char* name;
  const char* written;  // MAIN's body as written
  const char* rebuilt;  // MAIN's body as kestren-src writes it, without indentation
};
NAMED_CASES(Case)

std::string procedure(const std::string& body) { return "PROC MAIN:\n" + body + "\nENDP\n"; }

// The lines between PROC and ENDP, without indentation and blank lines.
std::string body_of(const std::string& source) {
  std::istringstream in(source);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos || line.compare(start, 5, "PROC ") == 0 || line.compare(start, 4, "ENDP") == 0)
      continue;
    if (!out.empty()) out += '\n';
    out += line.substr(start);
  }
  return out;
}

kestren::TranslateResult translated(const std::string& source) {
  kestren::TranslateOptions options;
  options.file_name = "case.opl";
  options.recorded_path = "C:\\case.opl";
  return kestren::translate(source, options);
}

class Spelling : public testing::TestWithParam<Case> {};

TEST_P(Spelling, AsAPersonWritesIt) {
  const Case& c = GetParam();
  kestren::TranslateResult first = translated(procedure(c.written));
  ASSERT_TRUE(first.ok()) << first.errors[0];
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(first.records, {}, report);
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(c.rebuilt, body_of(source));
  kestren::TranslateResult again = translated(source);
  ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << source;
  EXPECT_EQ(first.module, again.module) << source;
}

const Case kCharacters[] = {
    {"compared_with_get", "LOCAL k%\nk%=GET\nIF k%=97 OR k%=90\nENDIF",
     "LOCAL l12%\nl12%=GET\nIF l12%=%a OR l12%=%Z\nENDIF"},
    {"compared_with_key_itself", "IF KEY=48\nENDIF", "IF KEY=%0\nENDIF"},
    {"from_asc", "LOCAL a%\na%=ASC(\"x\")\nIF a%<>122 AND 65<a%\nENDIF",
     "LOCAL l12%\nl12%=ASC(\"x\")\nIF l12%<>%z AND %A<l12%\nENDIF"},
    {"assigned_to_a_character_variable", "LOCAL k%\nk%=GET\nk%=120", "LOCAL l12%\nl12%=GET\nl12%=%x"},
    {"passed_to_chr", "PRINT CHR$(65);CHR$(10)", "PRINT CHR$(%A);CHR$(10)"},
    {"menu_and_dialog_keys", "mINIT\nmCARD \"File\",\"New\",110,\"Open\",111\ndBUTTONS \"Yes\",121,\"No\",110",
     "mINIT\nmCARD \"File\",\"New\",%n,\"Open\",%o\ndBUTTONS \"Yes\",%y,\"No\",%n"},
    // Not letters or digits, or not characters: numbers.
    {"enter_and_space_stay_numbers", "LOCAL k%\nk%=GET\nIF k%=13 OR k%=32\nENDIF",
     "LOCAL l12%\nl12%=GET\nIF l12%=13 OR l12%=32\nENDIF"},
    {"a_counter_stays_a_number", "LOCAL i%\ni%=97\nIF i%=98\nENDIF", "LOCAL l12%\nl12%=97\nIF l12%=98\nENDIF"},
};
INSTANTIATE_TEST_SUITE_P(Characters, Spelling, testing::ValuesIn(kCharacters), fixture::case_name<Case>);

const Case kMasks[] = {
    {"mask_of_256_or_more", "LOCAL h%\nh%=h% AND 4352", "LOCAL l12%\nl12%=l12% AND $1100"},
    // 1024 is an integer constant the translator converts; 65536 a long one.
    {"long_flag", "LOCAL l&\nl&=l& OR 1024 OR 65536", "LOCAL l12&\nl12&=l12& OR $400 OR &10000"},
    {"beside_a_hex_constant", "LOCAL h%\nh%=h% OR 4352 OR 5", "LOCAL l12%\nl12%=l12% OR $1100 OR $5"},
    {"an_inner_mask_keeps_its_decimal", "LOCAL h%\nh%=(h% AND 255) OR 4352",
     "LOCAL l12%\nl12%=(l12% AND 255) OR $1100"},
    {"sums_stay_decimal", "LOCAL h%\nh%=h%+4352", "LOCAL l12%\nl12%=l12%+4352"},
};
INSTANTIATE_TEST_SUITE_P(Masks, Spelling, testing::ValuesIn(kMasks), fixture::case_name<Case>);

const Case kBrackets[] = {
    {"and_inside_or", "LOCAL a%,b%\na%=a% AND b% OR 1", "LOCAL l12%,l14%\nl12%=(l12% AND l14%) OR 1"},
    {"or_inside_and", "LOCAL a%,b%\na%=(a% OR b%) AND 1", "LOCAL l12%,l14%\nl12%=(l12% OR l14%) AND 1"},
    {"comparison_beside_a_value", "LOCAL a%,b%\nIF a%=1 AND b%\nENDIF",
     "LOCAL l12%,l14%\nIF (l12%=1) AND l14%\nENDIF"},
    {"comparisons_side_by_side", "LOCAL a%,b%\nIF a%=1 AND b%=2 AND a%<b%\nENDIF",
     "LOCAL l12%,l14%\nIF l12%=1 AND l14%=2 AND l12%<l14%\nENDIF"},
};
INSTANTIATE_TEST_SUITE_P(Brackets, Spelling, testing::ValuesIn(kBrackets), fixture::case_name<Case>);

}  // namespace
