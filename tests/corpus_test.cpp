// The shipped opcode table on real modules: the field modules (when present)
// and the project's own samples decode completely and in step.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "harness.h"
#include "samples.h"
#include "table_text.h"

using namespace fixture;

namespace {

std::map<std::string, TableRow> shipped_rows() {
  std::map<std::string, TableRow> rows;
  for (const TableRow& row : table_rows(shipped_table())) rows[row.mnemonic] = row;
  return rows;
}

// Operand sizes of the kinds whose size does not depend on the operand.
int fixed_size(unsigned kind) {
  static const int sizes[14] = {0, 2, 4, 8, -1, 1, 2, 2, 1, 2, -1, -1, 1, 3};
  return kind < 14 ? sizes[kind] : -1;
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
      if (mnemonic == "???") problems += name + ": unknown opcode at " + std::to_string(offset) + ": " + line + "\n";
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
  static const std::pair<const char*, char> suffixes[] = {{"Int", '%'}, {"Long", '&'}, {"Float", '*'}, {"Str", '$'}};
  for (auto [suffix, type] : suffixes) {
    std::string_view end(suffix);
    if (mnemonic.size() > end.size() && mnemonic.compare(mnemonic.size() - end.size(), end.size(), end) == 0) return type;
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
  if (is_series3_module(bytes)) {
    // A different, 16-bit layout: the listing must end cleanly with one line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, banner.size()), banner);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("Series 3 module"), std::string::npos) << r.err;
    return;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(check_listing(r.out, rows), "");
}

std::vector<std::string> module_files(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (ext == ".opo" || ext == ".app" || ext == ".OPO" || ext == ".APP") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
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
    EXPECT_LE(row.kind, 13u) << mnemonic;
    // Only 57, ED and FF take a selector byte; no other opcode is listed
    // with one, and these three never as one-byte opcodes.
    bool selector = row.code == 0x57 || row.code == 0xED || row.code == 0xFF;
    EXPECT_EQ(row.codeext != 0xFF, selector) << mnemonic;
  }
  EXPECT_TRUE(complete) << "the table stops loading before its end";
  EXPECT_GT(rows.size(), 400u);
}

TEST(SampleModules, AreBuiltFromTheirDescriptions) {
  for (const Sample& sample : shipped_samples()) {
    EXPECT_EQ(read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample.name), sample.module.build())
        << "samples/" << sample.name << " differs from its description: rebuild it with make_samples";
  }
}

TEST(SampleModules, DecodeCompletelyAndInStep) {
  auto rows = shipped_rows();
  for (const Sample& sample : shipped_samples()) check_module_file(std::string(KESTREN_SOURCE_DIR) + "/samples/" + sample.name, rows);
}

TEST(FieldModules, DecodeCompletelyAndInStep) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no field modules at ../shared/corpus";
  auto rows = shipped_rows();
  std::vector<std::string> files = module_files(dir);
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) check_module_file(file, rows);
}

// A slot's label must name the type that the code uses it as; on the field
// modules, where the translator chose the opcodes, any disagreement is a
// wrongly made label.
TEST(FieldModules, LabelsAgreeWithTheTypedOpcodesThatUseThem) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "no field modules at ../shared/corpus";
  int examined = 0;
  std::string problems;
  for (const std::string& file : module_files(dir)) {
    Bytes bytes = read_file(file);
    if (is_series3_module(bytes)) continue;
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
