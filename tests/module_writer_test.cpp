// The module writer: records laid out as the ER5 translator writes them.
#include "objfile/module_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "kit/module_builder.h"
#include "kit/samples.h"
#include "objfile/uid_checksum.h"
#include "reader/records.h"
#include "tests/harness.h"
#include "tests/module_difference.h"

namespace {

using fixture::Bytes;
using fixture::hex;

TEST(UidChecksum, OfTheUidsOfAnOpoAndOfAnApp) {
  // The word every ER5 .opo of the corpus holds.
  EXPECT_EQ(kestren::uid_checksum(0x10000037, 0x10000073, 0x10000168), 0x6639BCE7u);
  // An .app with its own UID: computed from the definition, bit by bit.
  EXPECT_EQ(kestren::uid_checksum(0x10000037, 0x10000074, 0x10001234), 0x3019A618u);
  EXPECT_EQ(kestren::uid_checksum(0, 0, 0), 0u);
}

// A module that uses every structure the writer lays out.
fixture::Module every_structure() {
  // Several tests below count sizes and positions of this module by hand or quote its names and
  // code, so a change here has to be carried into their numbers and messages.
  fixture::Module m;
  m.path = "C:\\Documents\\every.opl";
  m.opx = std::vector<fixture::Opx>{{"DATE", 0x1000023a, 0x100}, {"SYSTEM", 0x1000025c, 0x200}};
  fixture::Procedure main;
  main.name = "MAIN";
  main.line = 3;
  main.stack_size = 0x4a;
  main.local_stack = 8;
  // Each declaration takes 10 bytes in the file: a length byte, six characters, a type byte and a
  // two-byte offset.
  main.declarations = {{"COUNT%", fixture::INT, 0x2a}, {"NAMES$", fixture::STRING | fixture::ARRAY, 0x2f}};
  main.calls = {{"SHOW$", 2}};
  main.globals = {{"TOTAL&", fixture::LONG}};
  main.strings = {{0x2e, 10}, {0x40, 4}};
  main.arrays = {{0x2c, 3}};
  main.code = hex("00 2a 00 88 92 84 76");
  fixture::Procedure show;
  show.name = "SHOW$";
  show.line = 20;
  show.stack_size = 0x1e;
  show.parameters = {fixture::STRING, fixture::FLOAT};
  show.code = hex("0a 14 00 c0 79");
  m.procedures = {main, show};
  return m;
}

// The module builder writes the same layout by hand, without the debug flag:
// the two must agree byte for byte.
TEST(ModuleWriter, LaysOutEveryStructureAsTheBuilderDoes) {
  fixture::Module description = every_structure();
  Bytes expected = description.build();
  // The records ask for the flag by default, while the builder ends with the second header, so its
  // two zero bytes are added by hand.
  expected.push_back(0);  // the debug flag
  expected.push_back(0);
  EXPECT_EQ(kestren::write_module(description.records()), expected);

  kestren::Module without_flag = description.records();
  without_flag.second.has_debug_flag = false;
  EXPECT_EQ(kestren::write_module(without_flag), description.build());

  // Without an OPX table the position word is 0; an empty table is kept.
  description.opx.reset();
  // Built anew because removing the table moves the second header and clears its position word.
  expected = description.build();
  kestren::Module records = description.records();
  records.second.has_debug_flag = false;
  EXPECT_EQ(kestren::write_module(records), expected);
  // Now the optional holds a vector without entries, which is not the same as no vector: the table
  // is written with its count of 0 and has a position.
  description.opx.emplace();
  records = description.records();
  records.second.has_debug_flag = false;
  EXPECT_EQ(kestren::write_module(records), description.build());
}

TEST(ModuleWriter, SamplesOfTheBuilderComeOutTheSame) {
  for (const fixture::Sample& sample : fixture::shipped_samples()) {
    kestren::Module records = sample.module.records();
    // The builder writes no flag, so the records must not ask for one if the bytes are to match.
    records.second.has_debug_flag = false;
    EXPECT_EQ(kestren::write_module(records), sample.module.build()) << sample.name;
    // Read back, a file that ends after its second header keeps no flag.
    Bytes bytes = sample.module.build();
    // The check above takes its records straight from the builder's description; this one gets
    // them through the reader, so reader and writer must agree as well.
    EXPECT_EQ(kestren::write_module(kestren::read_module(std::span<const uint8_t>(bytes), sample.name)),
              bytes)
        << sample.name << " read and written again";
  }
}

// Positions in the records are outputs: whatever they hold, the writer puts
// the layout's own, and lay_out reports them.
TEST(ModuleWriter, ComputesThePositionsAndLayOutReportsThem) {
  // The untouched records give the reference bytes, and the copy gets positions that fit no
  // layout. Equal output then shows that none of them is used as input.
  kestren::Module records = every_structure().records();
  kestren::Module scrambled = records;
  scrambled.first.second_header = 0xdead;
  scrambled.second.path_position = 0xbeef;
  scrambled.second.procedure_table = 1;
  // Zero is also the word written when there is no table. The table must still come out, so its
  // presence cannot be judged by this position.
  scrambled.second.opx_table = 0;
  for (kestren::Procedure& p : scrambled.procedures) {
    p.header_position = 7;
    p.code_offset = 9;
    p.code_length = 11;
  }
  Bytes bytes = kestren::write_module(records);
  EXPECT_EQ(kestren::write_module(scrambled), bytes);

  kestren::lay_out(scrambled);
  // Reads a 32-bit word stored lowest byte first, to compare the reported positions with those
  // really in the file.
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  // The last word of the 20-byte first header, at 16, holds the second header's position.
  EXPECT_EQ(scrambled.first.second_header, word(16));
  // The second header is the last structure: five words, 20 bytes, and then the two bytes of the
  // debug flag.
  EXPECT_EQ(scrambled.first.second_header + 22, bytes.size());
  EXPECT_EQ(scrambled.second.path_position, 20u);
  EXPECT_EQ(scrambled.second.procedure_table, word(scrambled.first.second_header + 12));
  EXPECT_EQ(scrambled.second.opx_table, word(scrambled.first.second_header + 16));
  const kestren::Procedure& main = scrambled.procedures[0];
  const kestren::Procedure& show = scrambled.procedures[1];
  // The path follows the first header as a length byte and 22 characters, which puts MAIN at 20 +
  // 1 + 22 = 43.
  EXPECT_EQ(main.header_position, 20u + 1 + records.path.size());
  // After MAIN's first word: 6 for the other three words, then 1 parameter
  // count, 2 + 10 + 10 declarations, 2 + 7 calls, 8 + 1 externals, 6 + 2
  // strings, 4 + 2 arrays.
  EXPECT_EQ(main.code_offset, 6 + 1 + 22 + 9 + 9 + 8 + 6);
  EXPECT_EQ(main.code_length, 7);
  // Procedures lie back to back: 43 + 2 + 61 + 7 puts SHOW$ at 113.
  EXPECT_EQ(show.header_position, main.header_position + 2 + main.code_offset + main.code_length);
  // Three words, a parameter count with two types, two empty table sizes of two bytes, the
  // one-byte end of the externals and the two-byte ends of both fixup lists: 18 bytes.
  EXPECT_EQ(show.code_offset, 6 + 3 + 2 + 2 + 1 + 2 + 2);
  EXPECT_EQ(scrambled.second.procedure_table, show.header_position + 2 + show.code_offset + show.code_length);
  // Records that have been through lay_out are still good input and give the same file.
  EXPECT_EQ(kestren::write_module(scrambled), bytes);
}

// Every ER5 module of the corpus, read into records and written again, comes
// back byte for byte, and the positions the reader found are those the
// writer computes.
// The Series 3 modules of the corpus, both header variants, read into
// records and written again, come back byte for byte.
TEST(ModuleWriter, WritesEverySeries3CorpusModuleBack) {
  std::string dir = fixture::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  int written = 0;
  for (const char* name : {"ginfo.opo", "statuswin.opo", "fonttest93.opo"}) {
    Bytes bytes = fixture::read_file(dir + "/" + name);
    kestren::Module read = kestren::read_module(std::span<const uint8_t>(bytes), name);
    // The checks below read fields of this layout, so a module recognised as another kind ends the
    // test here.
    ASSERT_EQ(read.layout, kestren::Layout::series3) << name;
    Bytes again = kestren::write_module(read);
    EXPECT_TRUE(again == bytes) << name << ": " << fixture::first_byte_difference(bytes, read, again);
    kestren::Module placed = read;
    kestren::lay_out(placed);
    // This layout stores the size of the whole file in its header, so lay_out has to arrive at the
    // real size.
    EXPECT_EQ(placed.second.file_length, bytes.size()) << name;
    EXPECT_EQ(placed.second.procedure_table, read.second.procedure_table) << name;
    for (size_t i = 0; i < read.procedures.size(); ++i)
      EXPECT_EQ(placed.procedures[i].code_offset, read.procedures[i].code_offset) << name << " " << i;
    ++written;
  }
  EXPECT_EQ(written, 3);
}

TEST(ModuleWriter, WritesEveryCorpusModuleBackAsItWasRead) {
  std::string dir = fixture::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "skipped: no field modules at ../shared/corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  // directory_iterator gives no fixed order; sorting makes failures come in the same order on
  // every run.
  std::sort(files.begin(), files.end());
  int written = 0;
  for (const std::filesystem::path& file : files) {
    // The bytes 37 00 00 10 are the word 0x10000037, lowest byte first, which is the first UID.
    // Files that are shorter or start otherwise are passed over and not counted.
    Bytes bytes = fixture::read_file(file.string());
    // The Series 3 modules have a layout of their own.
    if (bytes.size() < 4 || bytes[0] != 0x37 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0x10) continue;
    kestren::Module read = kestren::read_module(std::span<const uint8_t>(bytes), file.filename().string());
    Bytes again = kestren::write_module(read);
    EXPECT_TRUE(again == bytes) << file.filename().string() << ": "
                                << fixture::first_byte_difference(bytes, read, again);
    // lay_out overwrites positions, so it works on a copy and `read` keeps those found in the file
    // for comparison.
    kestren::Module placed = read;
    kestren::lay_out(placed);
    EXPECT_EQ(placed.first.second_header, read.first.second_header) << file;
    EXPECT_EQ(placed.second.path_position, read.second.path_position) << file;
    EXPECT_EQ(placed.second.procedure_table, read.second.procedure_table) << file;
    EXPECT_EQ(placed.second.opx_table, read.second.opx_table) << file;
    for (size_t i = 0; i < read.procedures.size(); ++i) {
      EXPECT_EQ(placed.procedures[i].header_position, read.procedures[i].header_position) << file << " " << i;
      EXPECT_EQ(placed.procedures[i].code_offset, read.procedures[i].code_offset) << file << " " << i;
    }
    ++written;
  }
  // Without this, a folder in which every file is passed over would count as a success.
  EXPECT_GT(written, 0) << "no ER5 module in " << dir;
}

// `spoil` makes one change to otherwise valid records, so the refusal can come only from that
// change. A lambda without captures converts to this plain function pointer.
struct BadRecord {
  const char* name;
  void (*spoil)(kestren::Module&);
  const char* message;
};
NAMED_CASES(BadRecord)

class ModuleWriterRefuses : public testing::TestWithParam<BadRecord> {};

// Reaching FAIL means the writer accepted the records. An exception of another type is not caught
// here, and GoogleTest reports it as a failure.
TEST_P(ModuleWriterRefuses, What) {
  kestren::Module records = every_structure().records();
  GetParam().spoil(records);
  try {
    kestren::write_module(records);
    FAIL() << "written";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// The limits are tried one step beyond the largest value allowed, such as 256 for a length byte.
// Messages name the procedure, or give its number counted from 1 when the name is what is missing,
// so index 1 becomes "#2".
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleWriterRefuses,
    testing::Values(
        BadRecord{"path_over_255_bytes", [](kestren::Module& m) { m.path = std::string(256, 'x'); },
                  "path: 256 bytes, more than 255"},
        BadRecord{"empty_procedure_name", [](kestren::Module& m) { m.procedures[1].name.clear(); },
                  "procedure #2: name: empty (a zero length ends the list)"},
        BadRecord{"empty_external_name",
                  [](kestren::Module& m) { m.procedures[0].externals[0].name.clear(); },
                  "procedure MAIN: external name: empty (a zero length ends the list)"},
        BadRecord{"string_fixup_at_0", [](kestren::Module& m) { m.procedures[0].strings[1].offset = 0; },
                  "procedure MAIN: string fixup at offset 0 (a zero offset ends the list)"},
        BadRecord{"array_fixup_at_0", [](kestren::Module& m) { m.procedures[0].arrays[0].offset = 0; },
                  "procedure MAIN: array fixup at offset 0 (a zero offset ends the list)"},
        BadRecord{"code_over_65535_bytes", [](kestren::Module& m) { m.procedures[1].code.resize(0x10000); },
                  "procedure SHOW$: 65536 bytes of code, more than 65535"},
        BadRecord{"256_parameters", [](kestren::Module& m) { m.procedures[1].parameter_types.resize(256); },
                  "procedure SHOW$: more than 255 parameters"},
        BadRecord{"decls_over_16_bits",
                  [](kestren::Module& m) {
                    // Each declaration takes 1 + 255 + 1 + 2 = 259 bytes, and 256 of them make
                    // 66304, past the 65535 a 16-bit size can hold. Every name is itself within
                    // its limit, so only the total is at fault.
                    m.procedures[0].globals.assign(256, {std::string(255, 'G'), 0, 0x100});
                  },
                  "procedure MAIN: global declarations: 66304 bytes, more than a 16-bit size holds"},
        BadRecord{"header_over_16_bits",
                  [](kestren::Module& m) {
                    // Each external takes 1 + 255 + 1 = 257 bytes, 77100 for 300. The rest of
                    // MAIN's header adds 53: 6 for words, 1 for the parameter count, 22 for
                    // declarations, 9 for calls, 1 for the end of the externals, 8 for strings and
                    // 6 for arrays.
                    m.procedures[0].externals.assign(300, {std::string(255, 'E'), 0});
                  },
                  "procedure MAIN: header: 77153 bytes, more than a 16-bit size holds"}),
    fixture::case_name<BadRecord>);

}  // namespace

namespace {

// The message a round trip gives on a difference: every differing field of
// the first differing procedure, the code around the first differing byte.
TEST(ModuleDifference, NamesTheFieldsAndShowsTheCode) {
  kestren::Module expected = every_structure().records();
  EXPECT_EQ(fixture::first_difference(expected, expected), "");
  kestren::Module got = expected;
  got.procedures[1].stack_depth = 4;
  got.procedures[1].parameter_types = {fixture::STRING, fixture::INT};
  got.procedures[1].code = hex("0a 14 00 c0 75");
  // Assigning the value it already has must leave MAIN out of the message, so that SHOW$ is the
  // first procedure to differ.
  got.procedures[0].line = 3;  // the same
  EXPECT_EQ(fixture::first_difference(expected, got),
            "procedure SHOW$ (2 of 2):\n"
            "  stack depth: expected 0x0, got 0x4\n"
            "  parameter type (stored last first) 2: expected *, got %\n"
            "  code differs first at offset 4 (0x4) (byte 0x79 expected, 0x75 got), 5 bytes expected, 5 got\n"
            "  expected:\n"
            "  >     0: 0a 14 00 c0 [79]\n"
            "  got:\n"
            "  >     0: 0a 14 00 c0 [75]\n");
  // Starts again from equal records, now with differences at module level too. Once SHOW$ is gone
  // only MAIN has a partner, so the missing procedure shows up in the module part alone.
  got = expected;
  got.path = "x.opl";
  got.procedures.pop_back();
  // MAIN already has one external, from its global TOTAL&, so the added one is entry 2 and is
  // reported as extra. Its type 0 is shown as "%".
  got.procedures[0].externals.push_back({"MORE%", 0});
  EXPECT_EQ(fixture::first_difference(expected, got),
            "module:\n"
            "  path: expected 'C:\\Documents\\every.opl', got 'x.opl'\n"
            "  procedure: expected 2 entries, got 1 (missing from 'SHOW$')\n"
            "procedure MAIN (1 of 2):\n"
            "  external: expected 1 entries, got 2 (extra from 'MORE%' %)\n");

  Bytes bytes = kestren::write_module(expected);
  Bytes changed = bytes;
  // MAIN's header is at 22 + 21 = 43, its code 2 + 61 bytes further on, and offset 3 makes 109, or
  // 0x6d. Flipping the lowest bit turns 0x88 into 0x89.
  changed[expected.path.size() + 21 + 2 + 61 + 3] ^= 1;  // MAIN's code, offset 3
  EXPECT_EQ(fixture::first_byte_difference(bytes, expected, changed),
            "bytes differ first at position 0x6d (expected 0x88, got 0x89), in procedure MAIN's code at "
            "offset 3; " +
                std::to_string(bytes.size()) + " bytes expected, " + std::to_string(bytes.size()) + " got\n");
}

}  // namespace
