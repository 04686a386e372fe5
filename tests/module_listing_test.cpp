// File header, path, OPX table and procedure table: whole listings of built
// modules, and truncation inside each structure.
#include <gtest/gtest.h>

#include "tests/harness.h"

using namespace fixture;

namespace {

// The header blocks for a module built with the builder's default IDs.
std::string header_blocks(unsigned second, unsigned path, unsigned procs, unsigned opx) {
  char text[512];
  snprintf(text, sizeof text,
           "ID 0   : 10000037\nID 1   : 10000073\nID 2   : 10000168\n????   : 6639bce7\n"
           "offset : %8x\nID 3   : 10000168\nTrslID :     200a\nNdTrID :     200a\n\n"
           "Offset path : %x\nOffset Proc : %x\nOffset OPXs : %x\n\n",
           second, path, procs, opx);
  return text;
}

// A procedure with no tables whose code is one opcode unknown to the table,
// so its listing does not depend on the table.
Procedure tiny(const std::string& name, uint16_t line) {
  Procedure p;
  p.name = name;
  p.line = line;
  p.code = hex("fe");
  return p;
}

std::string tiny_listing(const std::string& name, unsigned start, unsigned line) {
  char text[512];
  snprintf(
      text, sizeof text,
      "Procedure name   : '%s' , Start : %8x , line number : %u\n"
      "Procedure offset :   10\nSize of stack    :   20\nProcedure length :    1\nSize local stack :    0\n"
      "Parameters : \nGlobal Declaration Table :    0\nProcedure call Table :    0\n\n"
      "    0 -> ??? fe\n\n",
      name.c_str(), start, line);
  return text;
}

}  // namespace

TEST(ModuleListing, NoOpxTableAndNoProcedures) {
  Module module;
  Result r = run_module(module.build());
  EXPECT_EQ(r.status, 0);
  // Path at 0x14 (14 bytes), procedure table at 0x22 (its zero byte), second
  // header at 0x23.
  EXPECT_EQ(r.out, header_blocks(0x23, 0x14, 0x22, 0) + "Path : 'C:\\Module.opl'\n\n");
}

TEST(ModuleListing, OpxTableWithSeveralEntries) {
  Module module;
  module.path = "";
  module.opx = {{"SYSTEM", 0x1000025c, 0x101}, {"DATE", 0x1000025d, 0x1}, {"X", 0xa, 0xbeef}};
  Result r = run_module(module.build());
  EXPECT_EQ(r.status, 0);
  // Empty path at 0x14; procedure table at 0x15; OPX table at 0x16 with
  // 2 + 13 + 11 + 8 bytes.
  EXPECT_EQ(r.out, header_blocks(0x38, 0x14, 0x15, 0x16) +
                       "Path : ''\n\n"
                       "3 OPX names\n"
                       "OPX : 'SYSTEM' , ID : 1000025c ,Rev. :  101\n"
                       "OPX : 'DATE' , ID : 1000025d ,Rev. :    1\n"
                       "OPX : 'X' , ID :        a ,Rev. : beef\n"
                       "\n");
}

TEST(ModuleListing, OpxTableWithNoEntries) {
  Module module;
  module.opx = std::vector<Opx>{};
  Result r = run_module(module.build());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header_blocks(0x25, 0x14, 0x22, 0x23) + "Path : 'C:\\Module.opl'\n\n0 OPX names\n\n");
}

TEST(ModuleListing, PathAtZeroTakesFirstByteAsLength) {
  // The first byte is the length. With ID 0 = 0x41414103 the path is "AAA".
  Module module;
  module.id0 = 0x41414103;
  Writer patch;
  patch.data = module.build();
  patch.patch32(0x23 + 8, 0);  // Offset path
  Result r = run_module(patch.data);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find("Offset path")),
            "Offset path : 0\nOffset Proc : 22\nOffset OPXs : 0\n\nPath : 'AAA'\n\n");

  // With the usual ID 0 the length is 0x37 and the text starts with the zero
  // byte that follows, so nothing is printed between the quotes.
  module = Module{};
  module.path = std::string(60, 'p');
  patch.data = module.build();
  patch.patch32(0x14 + 61 + 1 + 8, 0);
  r = run_module(patch.data);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Offset path : 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPath : ''\n\n"), std::string::npos) << r.out;
}

TEST(ModuleListing, SecondHeaderBeforeItsStructures) {
  Module module;
  module.second_header_first = true;
  module.procedures = {tiny("MAIN", 3)};
  Result r = run_module(module.build());
  EXPECT_EQ(r.status, 0);
  // Second header at 0x14, path at 0x28, procedure at 0x36 (20 bytes),
  // procedure table at 0x4a.
  EXPECT_EQ(r.out, header_blocks(0x14, 0x28, 0x49, 0) + "Path : 'C:\\Module.opl'\n\n" +
                       tiny_listing("MAIN", 0x36, 3));
}

TEST(ModuleListing, TableOrderAndSharedHeadersTwice) {
  Module module;
  module.procedures = {tiny("FIRST", 1), tiny("SECOND", 65535)};
  // Point SECOND's table entry at FIRST's header (0x22).
  Writer patch;
  patch.data = module.build();
  std::string text(patch.data.begin(), patch.data.end());
  patch.patch32(text.find("SECOND") + 6, 0x22);
  Result r = run_module(patch.data);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(procedures_part(r.out), tiny_listing("FIRST", 0x22, 1) + tiny_listing("SECOND", 0x22, 65535));

  // Swapping the table entries lists SECOND first, whatever the positions.
  module.procedures = {tiny("B", 2), tiny("A", 1)};
  r = run_module(module.build());
  EXPECT_EQ(procedures_part(r.out), tiny_listing("B", 0x22, 2) + tiny_listing("A", 0x35, 1));
}

TEST(ModuleListing, ProcedureTableAtPositionZero) {
  // The walk takes byte 0 (0x37) as the first name length: 55 bytes of name
  // from position 1, which runs past the end of this 55-byte file.
  Module module;
  Writer patch;
  patch.data = module.build();
  patch.patch32(0x23 + 12, 0);
  Result r = run_module(patch.data);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            banner + "module.opo: unexpected end of file at position 0x37 (the file has 0x37 bytes)\n");
}

// Truncation inside each structure: the listing so far stays, one line on
// standard error, status 1.
struct Truncation {
  const char* name;
  size_t keep;              // bytes kept of the module below
  bool opx;                 // the module has an OPX table
  const char* listing_end;  // what the listing ends with
  unsigned position;        // where the read ran off the end
};

NAMED_CASES(Truncation)

class ModuleTruncation : public testing::TestWithParam<Truncation> {};

TEST_P(ModuleTruncation, SaysWhere) {
  // Second header first, so that every structure comes in file order:
  // headers 0-0x27, path 0x28, procedure 0x36-0x48, procedure table
  // 0x49-0x54, OPX table 0x55-0x62.
  const Truncation& t = GetParam();
  Module module;
  module.second_header_first = true;
  module.procedures = {tiny("MAIN", 3)};
  if (t.opx) module.opx = {{"SYSTEM", 0x1000025c, 0x101}};
  Bytes full = module.build();
  Result complete = run_module(full);
  ASSERT_EQ(complete.status, 0);
  Result r = run_module(Bytes(full.begin(), full.begin() + static_cast<long>(t.keep)));
  EXPECT_EQ(r.status, 1);
  char message[128];
  snprintf(message, sizeof message,
           "module.opo: unexpected end of file at position 0x%x (the file has 0x%zx bytes)\n", t.position,
           t.keep);
  EXPECT_EQ(r.err, banner + message);
  EXPECT_EQ(complete.out.compare(0, r.out.size(), r.out), 0) << "not a prefix of the full listing";
  std::string end = t.listing_end;
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleTruncation,
    testing::Values(Truncation{"EmptyFile", 0, false, "", 0},
                    Truncation{"FirstHeader", 18, false, "????   : 6639bce7\n", 0x12},
                    Truncation{"SecondHeader", 0x14 + 7, false, "TrslID :     200a\n", 0x1b},
                    Truncation{"Path", 0x28 + 5, true, "Offset OPXs : 55\n\n", 0x2d},
                    Truncation{"OpxCount", 0x55 + 1, true, "Path : 'C:\\Module.opl'\n\n", 0x56},
                    Truncation{"OpxEntry", 0x55 + 12, true, "1 OPX names\n", 0x61},
                    Truncation{"ProcedureTableEntry", 0x49 + 6, false, "Path : 'C:\\Module.opl'\n\n", 0x4f},
                    Truncation{"ProcTableTerminator", 0x54, false, "    0 -> ??? fe\n\n", 0x54}),
    case_name<Truncation>);

// Series 3 modules: their own two headers, the source name as the path, and
// procedure headers with (0x111F) or without (0x110F) the size word, whose
// "Procedure offset" line is then left out. The code uses each of the six
// rows that only Series 3 modules have.
struct Series3Variant {
  const char* name;
  uint16_t translator;
  const char* offset_line;  // the "Procedure offset" line, or ""
  unsigned table;           // the procedure table's position
};

NAMED_CASES(Series3Variant)

class Series3Listing : public testing::TestWithParam<Series3Variant> {};

TEST_P(Series3Listing, HeadersAndRows) {
  const Series3Variant& v = GetParam();
  Module module;
  module.series3 = true;
  module.translator = module.ndtr = v.translator;
  module.path = "s3.txt";
  Procedure p;
  p.name = "MAIN";
  p.line = 2;
  p.stack_size = 0x54;
  p.local_stack = 6;
  p.arrays = {{0x12, 32}};
  // gINFO, SETNAME, STATUSWIN 1, DIAMINIT 4, DIAMPOS, STATWININFO, return.
  p.code = hex("d0 ee ef 01 ff 02 04 ff 03 57 53 76");
  module.procedures = {p};
  Bytes bytes = module.build();
  Result r = run_module(bytes, shipped_table());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  char headers[512];
  // The name ends at 0x1b; the procedure starts at 0x27 after the second
  // header's 12 bytes.
  snprintf(headers, sizeof headers,
           "Ident  : 'OPLObjectFile**'\nFormat :        1\noffset :       1b\n"
           "Length : %8zx\nTrslID : %8x\nNdTrID : %8x\n\nOffset Proc : %x\n\nPath : 's3.txt'\n\n"
           "Procedure name   : 'MAIN' , Start :       27 , line number : 2\n",
           bytes.size(), v.translator, v.translator, v.table);
  EXPECT_EQ(r.out, std::string(headers) + v.offset_line +
                       "Size of stack    :   54\nProcedure length :    c\nSize local stack :    6\n"
                       "Parameters : \nGlobal Declaration Table :    0\nProcedure call Table :    0\n"
                       "Array location   : '  12' , elements : 32\n\n"
                       "    0 -> gINFO \n"
                       "    1 -> SETNAME \n"
                       "    2 -> STATUSWIN    1\n"
                       "    4 -> Ext:DIAMINIT    4\n"
                       "    7 -> Ext:DIAMPOS \n"
                       "    9 -> Ext:STATWININFO \n"
                       "   11 -> ZeroReturnFloat \n\n");
  // Cut inside the procedure's code: the procedure table is read first, and
  // the one line of any module that ends early says so.
  Result cut =
      run_module(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(v.table - 3)), shipped_table());
  EXPECT_EQ(cut.status, 1);
  char message[128];
  snprintf(message, sizeof message,
           "module.opo: unexpected end of file at position 0x%x (the file has 0x%x bytes)\n", v.table,
           v.table - 3);
  EXPECT_EQ(cut.err, banner + message);
  EXPECT_EQ(r.out.compare(0, cut.out.size(), cut.out), 0) << cut.out;
}

// The header: (2 +) 2 + 2 + 2 bytes of words, a parameter count, two table
// sizes, the externals' end, the string fixups' end, one array fixup and its
// end: (2 +) 20 bytes, then 12 bytes of code.
INSTANTIATE_TEST_SUITE_P(Variants, Series3Listing,
                         testing::Values(Series3Variant{"WithoutSizeWord", 0x110F, "", 0x27 + 20 + 12},
                                         Series3Variant{"WithSizeWord", 0x111F, "Procedure offset :   14\n",
                                                        0x27 + 22 + 12}),
                         case_name<Series3Variant>);
