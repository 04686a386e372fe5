// The reader as a library: module records, one procedure's instructions,
// listing lines of some instructions, tables loaded from text, and the
// instruction stream of every real module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kit/samples.h"
#include "objfile/module.h"
#include "optable/optable.h"
#include "output/error.h"
#include "output/sink.h"
#include "procedure/decode_code.h"
#include "procedure/encode_code.h"
#include "procedure/operand.h"
#include "reader/code_lines.h"
#include "reader/records.h"
#include "reader/run.h"
#include "tests/harness.h"

using namespace fixture;

namespace {

// The table is parsed on the first call and kept in a function-local static, so later callers
// share one const object and no test may change it.
const kestren::OpTable& shipped() {
  static const kestren::OpTable table = kestren::table_from_text(shipped_table());
  return table;
}

const kestren::OpTable& small() {
  static const kestren::OpTable table = kestren::table_from_text(test_table);
  return table;
}

// Lists the regular files directly inside the corpus directory, without descending into
// subdirectories. An empty result means there is nothing to run on, and the callers turn that into
// a skipped test.
std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  std::string dir = corpus_dir();
  if (dir.empty()) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  // A directory iterator gives no guaranteed order; sorting makes runs visit the files, and report
  // failures, in the same sequence.
  std::sort(files.begin(), files.end());
  return files;
}

// The code block of each procedure in a listing: the lines between the blank
// line after its header and the blank line that ends it.
std::vector<std::string> code_blocks(const std::string& listing, const kestren::Module& module) {
  std::vector<std::string> blocks;
  size_t at = 0;
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    // The search resumes at the end of the previous block, so headers are matched in listing
    // order, one per procedure. If one is missing the loop stops, and the caller's comparison of
    // block and procedure counts fails.
    at = listing.find("Procedure name   : '", at);
    if (at == std::string::npos) break;
    size_t start = listing.find("\n\n", at) + 2;
    // `end` moves from one line start to the next and stops where a line start is itself a
    // newline. The extra lines of a jump table begin with tabs, so they do not end the block.
    size_t end = start;
    // Each instruction line is "%5d -> ...": find the procedure's blank line.
    while (end < listing.size() && listing[end] != '\n') end = listing.find('\n', end) + 1;
    // The block keeps the newline of its last instruction line but not the blank line after it,
    // which is the form list_code returns.
    blocks.push_back(listing.substr(start, end - start));
    at = end;
  }
  return blocks;
}

}  // namespace

TEST(Records, HoldWhatTheListingShows) {
  Bytes bytes = read_file(std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo");
  kestren::Module m = kestren::read_module(bytes, "hello.opo");
  EXPECT_EQ(m.first.uid1, 0x10000037u);
  EXPECT_EQ(m.first.checksum, 0x6639bce7u);
  EXPECT_EQ(m.first.second_header, 0xd5u);
  EXPECT_EQ(m.second.translator, 0x200a);
  EXPECT_EQ(m.second.procedure_table, 0xbbu);
  EXPECT_EQ(m.path, "C:\\Documents\\hello.opl");
  EXPECT_FALSE(m.has_opx_table);
  ASSERT_EQ(m.procedures.size(), 2u);
  const kestren::Procedure& main = m.procedures[0];
  EXPECT_EQ(main.name, "MAIN");
  EXPECT_EQ(main.header_position, 0x2bu);
  EXPECT_EQ(main.line, 0);
  EXPECT_EQ(main.code_offset, 0x23);
  EXPECT_EQ(main.frame_size, 0x29);
  EXPECT_EQ(main.code_length, 0x50);
  ASSERT_EQ(main.globals.size(), 1u);
  EXPECT_EQ(main.globals[0].name, "TOTAL%");
  EXPECT_EQ(main.globals[0].offset, 0x25);
  ASSERT_EQ(main.calls.size(), 1u);
  EXPECT_EQ(main.calls[0].name, "SQUARE%");
  EXPECT_EQ(main.calls[0].arguments, 1);
  EXPECT_EQ(main.code.size(), 0x50u);
  // The braces build a vector holding one element of value 0, not an empty one: the second
  // procedure takes one parameter, matching the single argument of MAIN's call to SQUARE%.
  EXPECT_EQ(m.procedures[1].parameter_types, std::vector<uint8_t>{0});
  // From a file, the same records.
  kestren::Module again = kestren::read_module(std::string(KESTREN_SOURCE_DIR) + "/samples/hello.opo");
  EXPECT_EQ(again.procedures[1].code, m.procedures[1].code);
}

TEST(Records, OpxTableAndEveryTableOfAProcedure) {
  for (const Sample& sample : structure_samples()) {
    SCOPED_TRACE(sample.name);
    Bytes bytes = sample.module.build();
    kestren::Module m = kestren::read_module(bytes, sample.name);
    ASSERT_EQ(m.procedures.size(), sample.module.procedures.size());
    // The fixture's table is an optional, so a module with no OPX table and one with an empty
    // table are different cases, and has_opx_table must tell them apart.
    EXPECT_EQ(m.has_opx_table, sample.module.opx.has_value());
    if (sample.module.opx) {
      ASSERT_EQ(m.opx.size(), sample.module.opx->size());
      for (size_t i = 0; i < m.opx.size(); ++i) {
        EXPECT_EQ(m.opx[i].name, (*sample.module.opx)[i].name);
        EXPECT_EQ(m.opx[i].uid, (*sample.module.opx)[i].id);
        EXPECT_EQ(m.opx[i].version, (*sample.module.opx)[i].revision);
      }
    }
    for (size_t i = 0; i < m.procedures.size(); ++i) {
      const kestren::Procedure& got = m.procedures[i];
      const Procedure& want = sample.module.procedures[i];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.parameter_types, want.parameters);
      // The two sides name things differently: the reader's `globals` are the fixture's
      // `declarations`, while the fixture's `globals` are the reader's `externals`. Pairing them
      // by equal names would compare the wrong tables. The size checks are ASSERTs because the
      // loops index both sides.
      ASSERT_EQ(got.globals.size(), want.declarations.size());
      for (size_t g = 0; g < got.globals.size(); ++g) {
        EXPECT_EQ(got.globals[g].name, want.declarations[g].name);
        EXPECT_EQ(got.globals[g].type, want.declarations[g].type);
        EXPECT_EQ(got.globals[g].offset, want.declarations[g].offset);
      }
      ASSERT_EQ(got.externals.size(), want.globals.size());
      for (size_t g = 0; g < got.externals.size(); ++g)
        EXPECT_EQ(got.externals[g].type, want.globals[g].type);
      ASSERT_EQ(got.strings.size(), want.strings.size());
      ASSERT_EQ(got.arrays.size(), want.arrays.size());
      // A fixture's code may run on past its declared length, so only the first code_length bytes
      // are expected back.
      EXPECT_EQ(got.code, Bytes(want.code.begin(), want.code.begin() + got.code_length));
    }
  }
}

// The reader's errors are the listing's message lines for the same input.
TEST(Records, ErrorsAreTheListingsMessages) {
  Module module;
  Procedure p;
  p.parameters = {INT};
  p.globals = {{"G%", INT}};
  p.code = hex("76");
  module.procedures = {p};
  Bytes whole = module.build();
  // Every cut of the header, the tables and the procedure table, and a bad
  // type code (the parameter's).
  std::vector<Bytes> inputs;
  for (size_t keep = 0; keep < whole.size(); ++keep) inputs.emplace_back(whole.begin(), whole.begin() + keep);
  Bytes bad_type = whole;
  // The procedure starts at 0x22. Its four 16-bit header words and the parameter count take 9
  // bytes, so the next byte is the type of the only parameter.
  bad_type[0x22 + 9] = 0x04;
  inputs.push_back(bad_type);
  for (const Bytes& input : inputs) {
    kestren::NullSink sink;
    kestren::Outcome listed = kestren::list_module(input, "m.opo", small(), sink);
    // Stays empty if read_module does not throw, so an input the reader accepts must also give an
    // empty message from list_module.
    std::string message;
    try {
      kestren::read_module(input, "m.opo");
    } catch (const kestren::Error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, listed.message) << input.size() << " bytes";
  }
  try {
    kestren::read_module(std::string("no/such/module.opo"));
    // Without this line a call that returned normally would let the test pass with nothing
    // checked.
    ADD_FAILURE() << "no error";
  } catch (const kestren::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open no/such/module.opo: No such file or directory");
  }
}

TEST(Instructions, DecodedIntoRecords) {
  // Test table: 00 Var (1), 29 Long (2), 2b Str (4), 5b Branch (7), a5 Names
  // (10), ab Jump (11), ac Jump16 (14), ff 18 Opx (13), 57 27 Fn27 (5).
  Bytes code =
      hex("00 34 12  29 78 56 34 12  2b 02 41 00  5b fd ff  a5 01 03 01 58 ff  ab 01 02 00"
          "  ac 02 00 00 00 fe ff  ff 18 02 07 00  57 27 09  57 99  99  76");
  std::vector<kestren::Instruction> got = kestren::decode_code(code, small());
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0].operand.kind, kestren::OPK_STACK_REF);
  EXPECT_EQ(got[0].operand.value, 0x1234);
  EXPECT_EQ(got[0].size, 3u);
  EXPECT_EQ(got[1].operand.value, 0x12345678);
  // The length is passed because the text contains a zero byte; built from the literal alone, the
  // string would end after the A.
  EXPECT_EQ(got[2].operand.text, std::string("A\0", 2));
  EXPECT_EQ(got[3].offset, 12);
  // Displacements count from the offset of the opcode itself, not from the end of the instruction:
  // fd ff is -3, low byte first.
  EXPECT_EQ(got[3].operand.value, 9);  // 12 - 3
  EXPECT_EQ(got[4].operand.letter, 1);
  ASSERT_EQ(got[4].operand.fields.size(), 1u);
  EXPECT_EQ(got[4].operand.fields[0].type, 3);
  EXPECT_EQ(got[4].operand.fields[0].name, "X");
  EXPECT_EQ(got[5].operand.targets, std::vector<int64_t>{23});  // 21 + 2
  EXPECT_EQ(got[6].operand.kind, kestren::OPK_JUMP_TABLE16);
  EXPECT_EQ(got[6].size, 7u);
  // The count is 2 and the displacements are 0 and -2, so the targets are 25 + 0 and 25 - 2.
  // Offset 23 lies inside the instruction at 21: decoding computes targets but does not require
  // them to be instruction starts.
  EXPECT_EQ(got[6].operand.targets, (std::vector<int64_t>{25, 23}));
  EXPECT_EQ(got[7].code, 0xff);
  EXPECT_EQ(got[7].extension, 0x18);
  EXPECT_EQ(got[7].operand.letter, 2);
  EXPECT_EQ(got[7].operand.value, 7);
  EXPECT_EQ(got[8].extension, 0x27);
  EXPECT_EQ(got[8].operand.value, 9);
  // Unknown: an extension byte the table lacks, a byte the table lacks.
  EXPECT_EQ(got[9].entry, -1);
  // The unknown pair still takes both of its bytes, so decoding goes on at the right place. The
  // lone 99 after it takes one.
  EXPECT_EQ(got[9].extension, 0x99);
  EXPECT_EQ(got[9].size, 2u);
  EXPECT_EQ(got[10].entry, -1);
  EXPECT_EQ(got[10].code, 0x99);
  EXPECT_EQ(got[10].size, 1u);
  EXPECT_EQ(got[11].entry, static_cast<int32_t>(small().first_entry(0x76)));
  for (const kestren::Instruction& i : got) EXPECT_FALSE(i.truncated);
  // The operand encoder writes every kind back as it was read, the unknown
  // bytes included.
  EXPECT_EQ(kestren::encode_code(got), code);
  for (const kestren::Instruction& i : got) EXPECT_EQ(kestren::instruction_size(i), i.size) << i.offset;
}

TEST(Instructions, EncodedFromBuiltRecords) {
  // Records as the code generator builds them: targets as code offsets, a
  // string and a name list by their texts, a float by its bits.
  auto record = [](uint16_t offset, uint8_t code, uint8_t kind) {
    // Only offset, code and kind are set here; the table entry and the size keep their defaults.
    // encode_code is given no table, so the operand's layout has to come from its kind.
    kestren::Instruction i;
    i.offset = offset;
    i.code = code;
    i.operand.kind = kind;
    return i;
  };
  std::vector<kestren::Instruction> code;
  code.push_back(record(0, 0x5b, kestren::OPK_BRANCH));
  code.back().operand.value = 0;  // a branch to itself: ONERR OFF's displacement
  code.push_back(record(3, 0xac, kestren::OPK_JUMP_TABLE16));
  // Encoded relative to the table's own offset, 3, these become -3, 0 and 9. The instruction takes
  // 1 + 2 + 3 * 2 = 9 bytes, which is why the next record sits at 12.
  code.back().operand.targets = {0, 3, 12};
  // Opcode 2b takes a string in the test table, yet here eight float bytes are expected: the
  // record's kind decides, not the opcode.
  code.push_back(record(12, 0x2b, kestren::OPK_FLOAT));
  code.back().operand.value = static_cast<int64_t>(0x3FF0000000000000ull);
  code.push_back(record(21, 0xa5, kestren::OPK_NAME_LIST));
  code.back().operand.letter = 2;
  // Each field is written as type, length and text, and ff closes the list: 2 + 4 + 4 + 1 = 11
  // bytes, so the next record is at 21 + 11 = 32.
  code.back().operand.fields = {{0, "A%"}, {3, "B$"}};
  code.push_back(record(32, 0xff, kestren::OPK_OPX_FUNCTION));
  code.back().extension = 0x18;
  code.back().operand.letter = 1;
  code.back().operand.value = 0x0203;
  EXPECT_EQ(kestren::encode_code(code), hex("5b 00 00  ac 03 00 fd ff 00 00 09 00  2b 00 00 00 00 00 00 f0 3f"
                                            "  a5 02 00 02 41 25 03 02 42 24 ff  ff 18 01 03 02"));
  EXPECT_EQ(kestren::instruction_size(code[3]), 11u);
}

TEST(Instructions, CutShortByTheEndOfTheCode) {
  struct Case {
    const char* code;
    size_t count;
    // Counts the bytes actually present, opcode included, not the size the whole instruction would
    // have had.
    uint32_t last_size;
  };
  const Case cases[] = {
      {"76 29 78 56", 2, 3},        // a long with two of its four bytes
      {"57", 1, 1},                 // an extended opcode without its extension byte
      {"76 ac 02 00 01 00", 2, 5},  // a 16-bit jump table with one of two targets
      {"2b 05 41", 1, 3},           // a string with one of its five bytes
  };
  for (const Case& c : cases) {
    std::vector<kestren::Instruction> got = kestren::decode_code(hex(c.code), small());
    ASSERT_EQ(got.size(), c.count) << c.code;
    EXPECT_TRUE(got.back().truncated) << c.code;
    EXPECT_EQ(got.back().size, c.last_size) << c.code;
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_FALSE(got[i].truncated);
  }
  // Some input gives an exception and not a record: f0 makes decode_code throw, while the 99 in
  // DecodedIntoRecords, a byte the table lacks, becomes a record with entry -1.
  EXPECT_THROW(kestren::decode_code(hex("76 f0 76"), small()), kestren::Error);
}

TEST(Instructions, ListingLinesOfARange) {
  Procedure p;
  p.parameters = {INT};
  // This entry gives the listing something to resolve at 0x12. It takes 5 bytes, a length, three
  // letters and the argument count, which puts the parameter at 0x12 + 5 = 0x17.
  p.calls = {{"SUB", 2}};
  p.code = hex("00 17 00  00 12 00  76  ab 01 03 00  29 78 56");
  Module module;
  module.procedures = {p};
  kestren::Module m = kestren::read_module(module.build());
  const kestren::Procedure& procedure = m.procedures[0];
  EXPECT_EQ(kestren::list_code(procedure, small()),
            "    0 -> Var   17 -> Parameter 0 Type %\n"
            "    3 -> Var   12 -> Procedure call : SUB (2 parameters)\n"
            "    6 -> Return \n"
            "    7 -> Jump   1\n\t\t\t\t\t10\n"
            "   11 -> Long \n");
  // The range is half open: the instruction at 3 is listed and the one at 7 is not.
  EXPECT_EQ(kestren::list_code(procedure, small(), 3, 7),
            "    3 -> Var   12 -> Procedure call : SUB (2 parameters)\n"
            "    6 -> Return \n");
  // No instruction starts from 8 to 10. The jump table at 7 reaches into the range, but an
  // instruction is listed only if its start is inside.
  EXPECT_EQ(kestren::list_code(procedure, small(), 8, 11), "");
}

TEST(Instructions, ListingLinesMatchOnRealModules) {
  std::vector<std::string> files = corpus_files();
  if (files.empty()) GTEST_SKIP() << no_corpus_reason();
  size_t compared = 0;
  for (const std::string& file : files) {
    Bytes bytes = read_file(file);
    SCOPED_TRACE(file);
    kestren::Module m = kestren::read_module(bytes, file);
    kestren::StringSink sink;
    // A listing that stopped early would lack blocks, so the comparison goes ahead only after a
    // complete run.
    ASSERT_EQ(kestren::list_module(bytes, file, shipped(), sink).status, 0);
    std::vector<std::string> blocks = code_blocks(sink.text, m);
    ASSERT_EQ(blocks.size(), m.procedures.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(kestren::list_code(m.procedures[i], shipped()), blocks[i]) << m.procedures[i].name;
      ++compared;
    }
  }
  // Guards against a pass in which the files held no procedures and nothing was compared.
  EXPECT_GT(compared, 0u);
}

// Every branch and jump-table target of every module (ER5 and Series 3) lands on the start
// of an instruction of its procedure, and the instructions end exactly at the
// code length, with no opcode the table does not list.
TEST(Instructions, RealTargetsAreInstructionStarts) {
  std::vector<std::string> files = corpus_files();
  if (files.empty()) GTEST_SKIP() << no_corpus_reason();
  size_t targets = 0, tables = 0;
  for (const std::string& file : files) {
    Bytes bytes = read_file(file);
    kestren::Module m = kestren::read_module(bytes, file);
    for (const kestren::Procedure& p : m.procedures) {
      SCOPED_TRACE(file + ": " + p.name);
      std::vector<kestren::Instruction> code = kestren::decode_code(p.code, shipped());
      // Filled completely before any target is checked, because a branch may go forward to an
      // instruction not yet seen in the first pass.
      std::set<int64_t> starts;
      uint64_t end = 0;
      for (const kestren::Instruction& i : code) {
        starts.insert(i.offset);
        // Overwritten on each turn, so the last instruction's end remains. It stays 0 for a
        // procedure without code, which matches a code length of 0.
        end = i.offset + i.size;
        EXPECT_NE(i.entry, -1) << "unknown opcode at " << i.offset;
        EXPECT_FALSE(i.truncated) << "at " << i.offset;
      }
      EXPECT_EQ(end, p.code_length);
      EXPECT_TRUE(kestren::encode_code(code) == p.code) << "encoded again, the code differs";
      for (const kestren::Instruction& i : code) {
        // A copy, so that a branch's single target can join the list without changing the record.
        std::vector<int64_t> to = i.operand.targets;
        if (i.operand.kind == kestren::OPK_BRANCH) to.push_back(i.operand.value);
        if (!i.operand.targets.empty()) ++tables;
        for (int64_t target : to) {
          ++targets;
          EXPECT_TRUE(starts.count(target)) << "target " << target << " of the instruction at " << i.offset;
        }
      }
    }
  }
  EXPECT_GT(targets, 0u);
  // Tables are counted apart from targets, since branches alone would satisfy the check above.
  EXPECT_GT(tables, 0u) << "no jump table in the field modules";
}

// A table whose text is read to its end and then reports a read error.
class FailingRead : public kestren::TableSource {
 public:
  explicit FailingRead(std::string text) : text(std::move(text)) {}
  // Rewinds, so each open delivers the text from its start.
  bool open() override {
    at = 0;
    return true;
  }
  size_t read(char* buffer, size_t size) override {
    size_t count = std::min(size, text.size() - at);
    std::copy_n(text.data() + at, count, buffer);
    at += count;
    return count;
  }
  // The failure is reported only here, after read has handed over every row, so the loader has
  // already seen a complete table when it learns of the error.
  bool close() override { return false; }

 private:
  std::string text;
  size_t at = 0;
};

TEST(Table, AReloadThatFailsLeavesAnEmptyTableAndIndex) {
  std::string text;
  // The 300 filler rows push the later entries to 300 and 301, numbers that do not fit in one
  // byte, so the index is checked beyond 255.
  for (int i = 0; i < 300; ++i) text += "76 ff Filler 0\n";
  text += "77 ff Last 0\n57 01 Ext 0\n";
  kestren::OpTable table = kestren::table_from_text(text);
  ASSERT_EQ(table.size(), 302u);
  EXPECT_EQ(table.first_entry(0x77), 300);
  EXPECT_EQ(table.first_extended_entry(0x57, 1), 301);
  // The reload reads the same text, so rows or index entries left behind would show their old
  // numbers below.
  FailingRead again(text);
  EXPECT_THROW(kestren::loadoplcmdtable(table, again), kestren::Error);
  EXPECT_EQ(table.size(), 0u);
  // The index must be cleared together with the rows: a leftover 300 would point past the end of
  // an empty table.
  EXPECT_EQ(table.first_entry(0x77), -1);
  EXPECT_EQ(table.first_entry(0x76), -1);
  EXPECT_EQ(table.first_extended_entry(0x57, 1), -1);
}
