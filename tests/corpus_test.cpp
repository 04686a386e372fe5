// The shipped opcode table: its rows and the naming scheme of its mnemonics,
// and on real modules: the field modules (when present) and the project's own
// samples decode completely and in step; the sample's source and the
// sample module translate into each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/samples.h"
#include "kit/table_text.h"
#include "progfile/text_convert.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "tests/harness.h"
#include "translate/translate.h"

using namespace fixture;

namespace {

std::map<std::string, TableRow> shipped_rows() {
  std::map<std::string, TableRow> rows;
  for (const TableRow& row : table_rows(shipped_table())) rows[row.mnemonic] = row;
  return rows;
}

// Operand sizes of the kinds whose size does not depend on the operand.
int fixed_size(unsigned kind) {
  static const int sizes[15] = {0, 2, 4, 8, -1, 1, 2, 2, 1, 2, -1, -1, 1, 3, -1};
  return kind < 15 ? sizes[kind] : -1;
}

// Checks one listing: no unknown opcodes, every procedure's instructions end
// exactly at its code length, every branch target is an instruction of the
// same procedure. Returns the problems found, one per line.
std::string check_listing(const std::string& listing, const std::map<std::string, TableRow>& rows) {
  static const std::regex procedure("^Procedure name   : '(.*)' , Start");
  static const std::regex length("^Procedure length : +([0-9a-f]+)$");
  static const std::regex instruction("^ *([0-9]+) -> (Ext:)?(\\S+) ?(.*)$");
  std::string problems;
  std::istringstream in(listing);
  std::string line, name;
  long code_length = -1;
  std::vector<std::pair<long, std::string>> instructions;  // offset, mnemonic
  std::vector<std::pair<long, long>> branches;             // source, target
  int ext = 0;
  std::string last_operand;
  auto finish = [&]() {
    if (name.empty()) return;
    std::set<long> starts;
    for (auto& [offset, mnemonic] : instructions) starts.insert(offset);
    for (auto [source, target] : branches) {
      if (!starts.count(target)) {
        problems += name + ": branch at " + std::to_string(source) + " to " + std::to_string(target) +
                    " is not an instruction start\n";
      }
    }
    if (instructions.empty()) {
      if (code_length != 0) problems += name + ": no instructions\n";
    } else {
      auto& [offset, mnemonic] = instructions.back();
      auto row = rows.find(mnemonic);
      int size = row == rows.end() ? -1 : fixed_size(row->second.kind);
      if (size < 0) {
        problems += name + ": last instruction " + mnemonic + " has no fixed size\n";
      } else if (offset + (ext ? 2 : 1) + size != code_length) {
        problems += name + ": instructions end at " + std::to_string(offset + (ext ? 2 : 1) + size) +
                    ", code length " + std::to_string(code_length) + "\n";
      }
    }
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, procedure)) {
      finish();
      name = m[1];
      code_length = -1;
      instructions.clear();
      branches.clear();
    } else if (std::regex_match(line, m, length)) {
      code_length = std::stol(m[1], nullptr, 16);
    } else if (std::regex_match(line, m, instruction)) {
      long offset = std::stol(m[1]);
      std::string mnemonic = m[3];
      ext = m[2].matched;
      if (mnemonic == "???")
        problems += name + ": unknown opcode at " + std::to_string(offset) + ": " + line + "\n";
      instructions.emplace_back(offset, mnemonic);
      auto row = rows.find(mnemonic);
      if (row != rows.end() && row->second.kind == 7) branches.emplace_back(offset, std::stol(m[4]));
    }
  }
  finish();
  return problems;
}

// The value type a mnemonic's type suffix names ('%', '&', '*', '$'), or 0
// when it ends in none of Int, Long, Float, Str.
char suffix_type(const std::string& mnemonic) {
  static const std::pair<const char*, char> suffixes[] = {
      {"Int", '%'}, {"Long", '&'}, {"Float", '*'}, {"Str", '$'}};
  for (auto [suffix, type] : suffixes) {
    std::string_view end(suffix);
    if (mnemonic.size() > end.size() && mnemonic.compare(mnemonic.size() - end.size(), end.size(), end) == 0)
      return type;
  }
  return 0;
}

// The value type a frame label claims, or 0 for a label that claims none
// (a call entry, no label). Parameters carry a type text, whose first
// character is the value type; globals are named by OPL's suffix rule, a
// name without one being a float. Arrays count by their element type: "[]"
// on a parameter's type is ignored, and the mnemonic's suffix is compared
// with the element type both for simple and for array accesses.
char label_type(const std::string& label) {
  static const std::regex parameter("^Parameter [0-9]+ Type (.)");
  static const std::regex global("^Global (reference to|decl\\.) : (.*)$");
  std::smatch m;
  if (std::regex_search(label, m, parameter)) return m.str(1)[0];
  if (std::regex_match(label, m, global)) {
    std::string name = m[2];
    char last = name.empty() ? 0 : name.back();
    return last == '%' || last == '&' || last == '$' ? last : '*';
  }
  return 0;
}

// Checks that every typed access (a mnemonic ending in a type suffix) to a
// labelled frame slot agrees with the type its label claims. Counts the
// accesses examined; returns the contradictions, one per line.
std::string label_contradictions(const std::string& listing, int& examined) {
  static const std::regex procedure("^Procedure name   : '(.*)' , Start");
  static const std::regex access("^ *([0-9]+) -> (Ext:)?(\\S+) +[0-9a-f]+ -> (.+)$");
  std::string problems, line, name;
  std::istringstream in(listing);
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, procedure)) {
      name = m[1];
    } else if (std::regex_match(line, m, access)) {
      char used = suffix_type(m[3]);
      char claimed = label_type(m[4]);
      if (used == 0 || claimed == 0) continue;
      ++examined;
      if (used != claimed) problems += name + ": " + line + "\n";
    }
  }
  return problems;
}

bool is_series3_module(const Bytes& bytes) {
  static const std::string magic = "OPLObjectFile**";
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

void check_module_file(const std::string& path, const std::map<std::string, TableRow>& rows) {
  SCOPED_TRACE(path);
  Bytes bytes = read_file(path);
  Result r = run_module(bytes, shipped_table());
  EXPECT_EQ(r.signal, 0);
  // ER5 and Series 3 modules alike: listed to the end, every opcode known.
  if (is_series3_module(bytes)) {
    EXPECT_EQ(r.out.rfind("Ident  : 'OPLObjectFile**'\n", 0), 0u) << r.out;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(check_listing(r.out, rows), "");
}

std::vector<std::string> module_files(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".opo" || ext == ".app" || ext == ".OPO" || ext == ".APP")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The naming scheme of the mnemonics, as far as a program can check it. A
// mnemonic is a stem and, optionally, a type suffix (its last characters are
// Int, Long, Float or Str) or '/' and an argument count. A stem is a keyword
// (capitals, digits, an optional g/d/m prefix and a closing $ % or &), a
// keyword followed by capitalised words (PRINTSpace), or capitalised words
// and digits (SimpleDirRight, Statement16).

const std::string type_suffixes[] = {"Int", "Long", "Float", "Str"};

struct ParsedName {
  std::string stem;
  int type = -1;   // index into type_suffixes
  int count = -1;  // argument count after '/'; -2 when what follows '/' is not one
};

ParsedName parse_name(const std::string& name) {
  static const std::regex count("[0-9]+");
  ParsedName parsed{name};
  if (size_t slash = name.find('/'); slash != std::string::npos) {
    parsed.stem = name.substr(0, slash);
    std::string digits = name.substr(slash + 1);
    parsed.count = std::regex_match(digits, count) ? std::stoi(digits) : -2;
    return parsed;
  }
  for (int type = 0; type < 4; ++type) {
    const std::string& suffix = type_suffixes[type];
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      parsed.stem = name.substr(0, name.size() - suffix.size());
      parsed.type = type;
    }
  }
  return parsed;
}

// Every way in which the names break the scheme, one line each.
std::vector<std::string> naming_problems(const std::vector<TableRow>& rows) {
  static const std::regex keyword("[a-z]?[A-Z][A-Z0-9]*[$%&]?");
  static const std::regex keyword_and_words("[a-z]?[A-Z][A-Z0-9]*([A-Z][a-z]+)+");
  static const std::regex words("[A-Z][a-z]+([A-Z][a-z]+|[0-9]+)*");
  std::vector<std::string> problems;
  struct Member {
    int type;
    std::pair<unsigned, unsigned> opcode;
  };
  std::map<std::string, std::vector<Member>> typed;  // stem -> its typed rows, in table order
  std::map<std::string, std::vector<int>> counted;   // stem -> argument counts
  std::set<std::string> bare;                        // names with neither
  std::map<std::string, std::string> spelling;       // lower-case stem -> stem
  for (const TableRow& row : rows) {
    ParsedName p = parse_name(row.mnemonic);
    bool styled =
        std::regex_match(p.stem, keyword) ||
        (p.count == -1 && (std::regex_match(p.stem, keyword_and_words) || std::regex_match(p.stem, words)));
    if (!styled) problems.push_back(row.mnemonic + ": the stem is neither a keyword nor descriptive words");
    if (p.count == -2) problems.push_back(row.mnemonic + ": '/' is not followed by an argument count");
    if (p.count >= 0)
      counted[p.stem].push_back(p.count);
    else if (p.type >= 0)
      typed[p.stem].push_back({p.type, {row.code, row.codeext}});
    else
      bare.insert(row.mnemonic);
    std::string lower = p.stem;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [seen, fresh] = spelling.emplace(lower, p.stem);
    if (!fresh && seen->second != p.stem)
      problems.push_back(seen->second + " and " + p.stem + " differ only in case");
  }
  for (const auto& [stem, counts] : counted) {
    if (counts.size() < 2) problems.push_back(stem + ": the only form with an argument count");
    if (bare.count(stem)) problems.push_back(stem + ": a bare form beside forms with argument counts");
  }
  for (const auto& [stem, members] : typed) {
    for (size_t i = 1; i < members.size(); ++i) {
      if (members[i].type <= members[i - 1].type || members[i].opcode <= members[i - 1].opcode)
        problems.push_back(stem + ": suffixes out of the order Int, Long, Float, Str");
    }
    bool with_bare = bare.count(stem) != 0;
    if (with_bare && !(members.size() == 1 && members[0].type == 3))
      problems.push_back(stem + ": a bare form beside a family other than one string form");
    // A literal push shorter than its type (Const + Byte or Word) may exist
    // for one type only.
    bool literal_width = false;
    for (const char* width : {"Byte", "Word"}) {
      std::string w = width;
      if (stem.size() > w.size() && stem.compare(stem.size() - w.size(), w.size(), w) == 0) {
        auto family = typed.find(stem.substr(0, stem.size() - w.size()));
        literal_width = literal_width || (family != typed.end() && family->second.size() >= 2);
      }
    }
    if (members.size() + with_bare < 2 && !literal_width)
      problems.push_back(stem + type_suffixes[members[0].type] +
                         ": a type suffix on a name that has no other type");
  }
  return problems;
}

}  // namespace

TEST(ShippedTable, RowsAreWellFormed) {
  std::set<std::string> mnemonics;
  std::set<std::pair<unsigned, unsigned>> opcodes;
  bool complete = false;
  std::vector<TableRow> rows = table_rows(shipped_table(), &complete);
  for (const TableRow& row : rows) {
    const std::string& mnemonic = row.mnemonic;
    EXPECT_LE(mnemonic.size(), 25u) << mnemonic;
    EXPECT_TRUE(mnemonics.insert(mnemonic).second) << "duplicate mnemonic " << mnemonic;
    EXPECT_TRUE(opcodes.insert({row.code, row.codeext}).second) << "duplicate opcode " << mnemonic;
    EXPECT_LE(row.kind, 14u) << mnemonic;
    // Only 57, ED and FF take a selector byte; no other opcode is listed
    // with one, and these three never as one-byte opcodes.
    bool selector = row.code == 0x57 || row.code == 0xED || row.code == 0xFF;
    EXPECT_EQ(row.codeext != 0xFF, selector) << mnemonic;
  }
  EXPECT_TRUE(complete) << "the table stops loading before its end";
  EXPECT_GT(rows.size(), 400u);
}

TEST(ShippedTable, NamesFollowOneScheme) {
  std::vector<TableRow> shipped = table_rows(shipped_table());
  ASSERT_GT(shipped.size(), 400u);
  std::vector<std::string> problems = naming_problems(shipped);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_EQ(all, "");

  // Each misnaming, applied to the shipped names, must be reported.
  struct Misnaming {
    std::vector<std::pair<std::string, std::string>> renames;  // shipped name -> mistaken name
    std::string problem;
  };
  const Misnaming misnamings[] = {
      {{{"CallProcByName", "CallProcByStr"}},
       "CallProcByStr: a type suffix on a name that has no other type"},
      {{{"ZeroReturnStr", "NullReturnStr"}}, "NullReturnStr: a type suffix on a name that has no other type"},
      {{{"ConstByteInt", "StackByteAsInt"}},
       "StackByteAsInt: a type suffix on a name that has no other type"},
      {{{"LongToUnsigned", "LongToUInt"}}, "LongToUInt: the stem is neither a keyword nor descriptive words"},
      {{{"PRINTInt", "PrintInt"}}, "differ only in case"},
      {{{"gPRINTSpace", "gPrintSpace"}}, "gPrintSpace: the stem is neither a keyword nor descriptive words"},
      {{{"PRINTLong", "PRINTFloat"}, {"PRINTFloat", "PRINTLong"}}, "PRINT: suffixes out of the order"},
      {{{"PRINTStr", "PRINT"}}, "PRINT: a bare form beside a family other than one string form"},
      {{{"gCREATE/6", "gCREATEENHANCED"}}, "gCREATE: the only form with an argument count"},
      {{{"MENU/0", "MENU"}}, "MENU: a bare form beside forms with argument counts"},
      {{{"SCREEN/4", "SCREEN/four"}}, "SCREEN/four: '/' is not followed by an argument count"},
  };
  for (const Misnaming& m : misnamings) {
    std::vector<TableRow> rows = shipped;
    for (const auto& [from, to] : m.renames) {
      const std::string& name = from;  // a structured binding is not captured by every compiler
      auto at = std::find_if(shipped.begin(), shipped.end(),
                             [&](const TableRow& row) { return row.mnemonic == name; });
      ASSERT_TRUE(at != shipped.end()) << from << " is not a shipped name";
      rows[static_cast<size_t>(at - shipped.begin())].mnemonic = to;
    }
    problems = naming_problems(rows);
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [&](const std::string& p) { return p.find(m.problem) != std::string::npos; }))
        << m.renames[0].first << " -> " << m.renames[0].second << ": expected \"" << m.problem << "\"";
  }
}

TEST(SampleModules, AreBuiltFromTheirDescriptions) {
  for (const Sample& sample : shipped_samples()) {
    EXPECT_EQ(read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample.name), shipped_file(sample))
        << "samples/" << sample.name << " differs from its description: rebuild it with make_samples";
  }
}

// Each sample's source (samples/NAME.opl) translates to the sample module,
// and the source that kestren-src rebuilds from the module translates back
// to it: both with the path the module records, as `kestren-tran -p PATH`.
TEST(SampleModules, SourceGivesModuleAndRebuiltSource) {
  for (const Sample& sample : shipped_samples()) {
    SCOPED_TRACE(sample.name);
    const std::string file = std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample.name;
    const std::string source_file = file.substr(0, file.rfind('.')) + ".opl";
    Bytes module = read_file(file);
    Bytes text = read_file(source_file);
    kestren::Module records = kestren::read_module(std::span<const uint8_t>(module), sample.name);
    kestren::TranslateOptions options;
    options.file_name = source_file;
    options.recorded_path = records.path;
    kestren::TranslateResult translated = kestren::translate(std::string(text.begin(), text.end()), options);
    ASSERT_TRUE(translated.ok()) << translated.errors[0];
    EXPECT_TRUE(translated.warnings.empty());
    EXPECT_TRUE(translated.module == module) << source_file << " does not translate to " << file;

    // The same source as the device's editor saves it (the quick start's
    // kestren-text --device line) translates alike and gives its text back.
    kestren::Conversion device = kestren::text_to_device_file(std::string(text.begin(), text.end()));
    ASSERT_TRUE(device.ok) << device.message;
    kestren::TranslateResult from_device = kestren::translate(device.output, options);
    ASSERT_TRUE(from_device.ok()) << from_device.errors[0];
    EXPECT_TRUE(from_device.module == module)
        << "the device file of " << source_file << " does not translate to " << file;
    EXPECT_EQ(kestren::device_file_to_text(device.output, kestren::TextOptions{}).output,
              std::string(text.begin(), text.end()));

    kestren::SourceReport report;
    std::string rebuilt = kestren::rebuild_source(records, kestren::SourceOptions{}, report);
    EXPECT_TRUE(report.complete());
    kestren::TranslateResult again = kestren::translate(rebuilt, options);
    ASSERT_TRUE(again.ok()) << again.errors[0] << "\n" << rebuilt;
    EXPECT_TRUE(again.module == module) << "the rebuilt source does not translate back:\n" << rebuilt;
  }
}

TEST(SampleModules, DecodeCompletelyAndInStep) {
  auto rows = shipped_rows();
  for (const Sample& sample : shipped_samples())
    check_module_file(std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample.name, rows);
}

TEST(FieldModules, DecodeCompletelyAndInStep) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << no_corpus_reason();
  auto rows = shipped_rows();
  std::vector<std::string> files = module_files(dir);
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) check_module_file(file, rows);
}

// A slot's label must name the type that the code uses it as; on the field
// modules, where the translator chose the opcodes, any disagreement is a
// wrongly made label.
TEST(FieldModules, LabelsAgreeWithTheOpcodesUsingThem) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << no_corpus_reason();
  int examined = 0;
  std::string problems;
  for (const std::string& file : module_files(dir)) {
    Bytes bytes = read_file(file);
    Result r = run_module(bytes, shipped_table());
    EXPECT_EQ(r.status, 0) << file << "\n" << r.err;
    std::string found = label_contradictions(r.out, examined);
    if (!found.empty()) problems += file + ":\n" + found;
  }
  // A check that finds no typed access to a label checks nothing: the
  // listing format or the table's names have moved away from what it reads.
  EXPECT_GT(examined, 0);
  EXPECT_EQ(problems, "") << examined << " typed accesses examined";
  RecordProperty("typed_accesses", examined);
}

TEST(Readme, ExampleListingIsTheToolsOutput) {
  Bytes readme = read_file(std::string(KESTREN_SOURCE_DIR) + "/README.md");
  std::string text(readme.begin(), readme.end());
  const std::string start = "$ kestren samples/hello.opo > hello.txt\n$ cat hello.txt\n";
  size_t at = text.find(start);
  ASSERT_NE(at, std::string::npos) << "README example not found";
  at += start.size();
  std::string shown = text.substr(at, text.find("```", at) - at);
  Result r = run({"hello.opo"}, shipped_table(),
                 {{"hello.opo", read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo")}});
  EXPECT_EQ(shown, r.out);
}

TEST(Readme, ExcerptsInTheReadersGuideAreTheToolsOutput) {
  // Every listing excerpt of the section "Reading a listing" (code blocks
  // that are not a shell session) stands verbatim in hello.opo's listing.
  Bytes readme = read_file(std::string(KESTREN_SOURCE_DIR) + "/README.md");
  std::string text(readme.begin(), readme.end());
  size_t begin = text.find("\n## Reading a listing\n");
  ASSERT_NE(begin, std::string::npos);
  std::string section = text.substr(begin, text.find("\n## ", begin + 1) - begin);
  Result r = run({"hello.opo"}, shipped_table(),
                 {{"hello.opo", read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo")}});
  int excerpts = 0;
  for (size_t at = section.find("```\n"); at != std::string::npos; at = section.find("```\n", at)) {
    at += 4;
    size_t end = section.find("```", at);
    std::string block = section.substr(at, end - at);
    at = end + 3;
    if (block.rfind("$ ", 0) == 0) continue;
    if (block.rfind("Ident  : ", 0) == 0) continue;  // a Series 3 module's: the test below
    ++excerpts;
    EXPECT_NE(r.out.find(block), std::string::npos) << "not in the listing of samples/hello.opo:\n" << block;
  }
  EXPECT_GT(excerpts, 0);
}

TEST(Readme, Series3ExcerptIsTheStartOfItsListing) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << no_corpus_reason();
  Bytes readme = read_file(std::string(KESTREN_SOURCE_DIR) + "/README.md");
  std::string text(readme.begin(), readme.end());
  const std::string start = "```\nIdent  : ";
  size_t at = text.find(start);
  ASSERT_NE(at, std::string::npos) << "README's Series 3 excerpt not found";
  at += 4;
  std::string block = text.substr(at, text.find("```", at) - at);
  Result r = run_module(read_file(dir + "/ginfo.opo"), shipped_table());
  EXPECT_EQ(r.out.substr(0, block.size()), block);
}
