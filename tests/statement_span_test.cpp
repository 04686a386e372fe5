// The statements' places and code, as the rebuilder and the translator report
// them: for a source that gives its module back, kestren-src's spans over the
// source it writes are kestren-tran's over the same text; every span covers
// a statement's text on its line, and together they cover every byte of the
// code. On fixtures, the places of the structures' lines (ELSEIF holds the
// jump to ENDIF before its condition, ENDWH the jump back, ENDP the return
// the translator adds).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translate/translate.h"

namespace {

namespace fs = std::filesystem;
using kestren::StatementSpan;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string show(const StatementSpan& s) {
  return "procedure " + std::to_string(s.procedure) + " line " + std::to_string(s.line) + " columns " +
         std::to_string(s.column) + "-" + std::to_string(s.end_column) + " code " +
         std::to_string(s.code_from) + "-" + std::to_string(s.code_to);
}

std::vector<std::string> shown(std::vector<StatementSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const StatementSpan& a, const StatementSpan& b) {
    return std::tie(a.procedure, a.code_from, a.code_to, a.line, a.column) <
           std::tie(b.procedure, b.code_from, b.code_to, b.line, b.column);
  });
  std::vector<std::string> out;
  for (const StatementSpan& s : spans) out.push_back(show(s));
  return out;
}

// What is wrong with the spans over `source` for `module`: a span outside its
// line or its code, one that starts or ends on a blank, a code byte no span
// covers.
std::string check_spans(const std::vector<StatementSpan>& spans, const std::string& source,
                        const kestren::Module& module) {
  std::vector<std::string> lines = lines_of(source);
  std::vector<std::vector<bool>> covered(module.procedures.size());
  for (size_t i = 0; i < module.procedures.size(); ++i) covered[i].resize(module.procedures[i].code.size());
  for (const StatementSpan& s : spans) {
    if (s.procedure >= module.procedures.size() || s.code_from >= s.code_to ||
        s.code_to > module.procedures[s.procedure].code.size())
      return "outside the code: " + show(s);
    if (s.line == 0 || s.line > lines.size()) return "outside the text: " + show(s);
    std::string line = lines[s.line - 1];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (s.column == 0 || s.column >= s.end_column || s.end_column - 1 > line.size())
      return "outside its line: " + show(s) + ": " + line;
    std::string text = line.substr(s.column - 1, s.end_column - s.column);
    if (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t')
      return "not a statement's text: " + show(s) + ": '" + text + "'";
    for (uint32_t k = s.code_from; k < s.code_to; ++k) covered[s.procedure][k] = true;
  }
  for (size_t i = 0; i < covered.size(); ++i) {
    auto gap = std::find(covered[i].begin(), covered[i].end(), false);
    if (gap != covered[i].end())
      return "procedure " + std::to_string(i) + ": code offset " + std::to_string(gap - covered[i].begin()) +
             " is in no statement";
  }
  return "";
}

// kestren-src's source of the module and its spans, then kestren-tran's
// spans over that source; "" when they agree and are whole.
std::string both_ways(const fixture::Bytes& bytes, const std::string& name) {
  // EPOC32 modules only (a Series 3 module's source is translated for its
  // own target).
  if (bytes.size() < 4 || bytes[0] != 0x37 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0x10) return "";
  kestren::Module module = kestren::read_module(std::span<const uint8_t>(bytes), name);
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(module, {}, report);
  if (!report.complete()) return "";  // the REM'd parts write no code to compare
  if (std::string problem = check_spans(report.statements, source, module); !problem.empty())
    return "kestren-src: " + problem;
  kestren::TranslateOptions options;
  options.file_name = "m.opl";
  options.recorded_path = module.path;
  options.include = [](const std::string&, std::string&, std::string&) { return false; };
  kestren::TranslateResult translated = kestren::translate(source, options);
  if (!translated.ok()) return "kestren-tran: " + translated.errors.front();
  if (std::string problem = check_spans(translated.statements, source, module); !problem.empty())
    return "kestren-tran: " + problem;
  std::vector<std::string> from_source = shown(report.statements),
                           from_translation = shown(translated.statements);
  if (from_source == from_translation) return "";
  size_t k = 0;
  while (k < from_source.size() && k < from_translation.size() && from_source[k] == from_translation[k]) ++k;
  return "first difference: kestren-src " + (k < from_source.size() ? from_source[k] : "none") +
         ", kestren-tran " + (k < from_translation.size() ? from_translation[k] : "none");
}

TEST(StatementSpans, SamplesAgreeBothWays) {
  for (const char* sample : {"hello.opo", "records.opo"}) {
    SCOPED_TRACE(sample);
    fixture::Bytes bytes = fixture::read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample);
    EXPECT_EQ(both_ways(bytes, sample), "");
  }
}

TEST(StatementSpans, FieldModulesAgreeBothWays) {
  std::string dir = fixture::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << fixture::no_corpus_reason();
  size_t compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".opo" && extension != ".app") continue;
    fixture::Bytes bytes = fixture::read_file(entry.path().string());
    std::string name = entry.path().filename().string();
    try {
      SCOPED_TRACE(name);
      EXPECT_EQ(both_ways(bytes, name), "");
      ++compared;
    } catch (const std::exception&) {
      // Not a module this reader takes (another layout): the round-trip
      // tests say so.
    }
  }
  EXPECT_GT(compared, 0u);
}

// The translator's spans over a written source, as "LINE:COLUMN-END CODE"
// of procedure 0.
std::vector<std::string> spans_of(const std::string& source) {
  kestren::TranslateOptions options;
  options.file_name = "t.opl";
  options.include = [](const std::string&, std::string&, std::string&) { return false; };
  kestren::TranslateResult result = kestren::translate(source, options);
  std::vector<std::string> out;
  for (const std::string& e : result.errors) out.push_back("error " + e);
  std::vector<StatementSpan> spans = result.statements;
  std::sort(spans.begin(), spans.end(),
            [](const StatementSpan& a, const StatementSpan& b) { return a.code_from < b.code_from; });
  for (const StatementSpan& s : spans) {
    if (s.procedure != 0) continue;
    std::vector<std::string> lines = lines_of(source);
    out.push_back(std::to_string(s.line) + ":" +
                  lines[s.line - 1].substr(s.column - 1, s.end_column - s.column));
  }
  return out;
}

TEST(StatementSpans, StructuresLinesHoldTheirJumps) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;  // in code order
  };
  const Case cases[] = {
      {"PROC a:\n  LOCAL x%\n  IF x%=1 : x%=2\n  ELSEIF x%>3\n    x%=4\n  ELSE\n    x%=5\n  ENDIF\nENDP\n",
       {"3:IF x%=1", "3:x%=2", "4:ELSEIF x%>3", "5:x%=4", "6:ELSE", "7:x%=5", "9:ENDP"}},
      {"PROC a:\n  LOCAL i%\n  WHILE i%<3 : i%=i%+1 : ENDWH\n  DO\n    i%=i%-1\n  UNTIL i%=0\nENDP\n",
       {"3:WHILE i%<3", "3:i%=i%+1", "3:ENDWH", "5:i%=i%-1", "6:UNTIL i%=0", "7:ENDP"}},
      {"PROC a:\nlbl:: PRINT \"x\";1,\n  TRAP RAISE 1\n  GOTO lbl\n  RETURN 2\nENDP\n",
       {"2:PRINT \"x\";1,", "3:TRAP RAISE 1", "4:GOTO lbl", "5:RETURN 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(spans_of(c.source), c.expected);
  }
}

TEST(StatementSpans, NoneAfterAnError) { EXPECT_EQ(spans_of("PROC a:\n  x%=\nENDP\n").size(), 1u); }

}  // namespace
