// Instruction and operand decoding: one- and two-byte opcodes, every operand
// kind with its text and size, and the fatal operand kind.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/harness.h"

using namespace fixture;

namespace {

// Decodes one procedure with no tables and this code; returns the code lines.
Result disassemble(const Bytes& code, const std::string& table = test_table,
                   std::optional<uint16_t> length = std::nullopt) {
  Procedure p;
  p.code = code;
  p.code_length = length;
  Module module;
  module.procedures = {p};
  // The listing is made in process, not by starting the program. Each distinct table text is
  // parsed once and kept, so the many rows that share test_table cost one load.
  Result r = run_module(module.build(), table);
  // With an empty call table this is the last header text before the code, blank line included.
  // Cutting right after it leaves only the instruction lines and the blank line that closes them.
  const std::string marker = "Procedure call Table :    0\n\n";
  size_t at = r.out.find(marker);
  // When the marker is absent, the whole output is kept behind a note, so the failed comparison
  // shows what was printed instead of throwing from substr.
  r.out = at == std::string::npos ? "<no code block in>\n" + r.out : r.out.substr(at + marker.size());
  return r;
}

}  // namespace

// One row of the table-driven tests: hex() turns code into bytes, and the listing must equal lines
// to the last space.
struct OperandCase {
  const char* name;
  const char* code;   // hex bytes
  // This is a std::string because a listing can hold a zero byte, which would end a C string
  // early. LetterPastZIsPlain needs it: 'A' is 0x41, and 0x41 + 0xbf = 0x100, whose low byte is 0.
  std::string lines;  // the code lines, closing blank line included
};

NAMED_CASES(OperandCase)

class Operands : public testing::TestWithParam<OperandCase> {};

TEST_P(Operands, TextAndSize) {
  // Every case ends with a Return, whose offset shows the size taken.
  const OperandCase& c = GetParam();
  Result r = disassemble(hex(c.code));
  // Unlisted opcodes, NaN and branch targets outside the code are ordinary listings: the status
  // stays 0 and the error text is the banner alone.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, c.lines);
}

// Multi-byte operands are little-endian. Branch and jump distances are signed 16-bit values added
// to the offset of the opcode: in JumpTable, at offset 1, 9 gives 10, 0 gives 1 and f6 ff (-10)
// gives -9. In NameList, 00 after the opcode is the letter A; then come a byte shown in hex and a
// name with its length in front, 00 01 'X' and 83 03 'ABC', until ff. That is 1 + 1 + 3 + 5 + 1 =
// 11 bytes, so the Return stands at 11.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Operands,
    testing::Values(
        OperandCase{"None", "76 76", "    0 -> Return \n    1 -> Return \n\n"},
        OperandCase{"StackRefWithoutEntry", "00 34 12 76", "    0 -> Var 1234 -> \n    3 -> Return \n\n"},
        OperandCase{"Long", "29 78 56 34 12 29 0a 00 00 00 76",
                    "    0 -> Long 12345678\n    5 -> Long        a\n   10 -> Return \n\n"},
        OperandCase{"FloatOne", "2a 00 00 00 00 00 00 f0 3f 76",
                    "    0 -> Float        0,3ff00000 ->1.000000\n    9 -> Return \n\n"},
        OperandCase{"FloatMinusTwo", "2a 00 00 00 00 00 00 00 c0 76",
                    "    0 -> Float        0,c0000000 ->-2.000000\n    9 -> Return \n\n"},
        OperandCase{"FloatNegativeZero", "2a 00 00 00 00 00 00 00 80 76",
                    "    0 -> Float        0,80000000 ->Zero\n    9 -> Return \n\n"},
        OperandCase{"FloatMinusInfinity", "2a 00 00 00 00 00 00 f0 ff 76",
                    "    0 -> Float        0,fff00000 ->Inf\n    9 -> Return \n\n"},
        OperandCase{"FloatNaN", "2a 01 00 00 00 00 00 f0 7f 76",
                    "    0 -> Float        1,7ff00000 ->NaN\n    9 -> Return \n\n"},
        OperandCase{"FloatSubnormal", "2a 00 00 00 00 00 00 08 00 76",
                    "    0 -> Float        0,   80000 ->0.000000\n    9 -> Return \n\n"},
        OperandCase{"FloatFraction", "2a 9a 99 99 99 99 99 b9 bf 76",
                    "    0 -> Float 9999999a,bfb99999 ->-0.100000\n    9 -> Return \n\n"},
        OperandCase{"FloatHugePrintsEveryDigit", "2a 00 00 00 00 00 00 e0 7f 76",
                    "    0 -> Float        0,7fe00000 "
                    "->"
                    "8988465674311579538646525953945123668089884894711532863671504057886633790275048156635423"
                    "8661203768010560056939935696678829394884407208311246423715319737062188883946712432742638"
                    "1511098006230470597265414760425028844190753411712314407369565552704136185816752553422931"
                    "49119973622969239858152417678164812112068608.000000\n    9 -> Return \n\n"},
        OperandCase{"String", "2b 05 48 65 6c 6c 6f 2b 00 76",
                    "    0 -> Str 'Hello'\n    7 -> Str ''\n    9 -> Return \n\n"},
        OperandCase{"StringCutAtZeroSizedInFull", "2b 03 61 00 62 76",
                    "    0 -> Str 'a'\n    5 -> Return \n\n"},
        OperandCase{"Byte", "4f ff 4f 07 76", "    0 -> Byte   ff\n    2 -> Byte    7\n    4 -> Return \n\n"},
        OperandCase{"Word", "28 34 12 67 cd ab 76",
                    "    0 -> Word 1234\n    3 -> WordAlt abcd\n    6 -> Return \n\n"},
        OperandCase{"BranchForwardAndBackward", "5b 06 00 5b fd ff 76",
                    "    0 -> Branch 6\n    3 -> Branch 0\n    6 -> Return \n\n"},
        OperandCase{"BranchBelowZero", "76 5b f0 ff 76",
                    "    0 -> Return \n    1 -> Branch -15\n    4 -> Return \n\n"},
        OperandCase{"BranchAbove65535", "5b ff 7f 76", "    0 -> Branch 32767\n    3 -> Return \n\n"},
        OperandCase{"OnOff", "a9 00 a9 01 a9 02 76",
                    "    0 -> OnOff Off\n    2 -> OnOff On\n    4 -> OnOff On\n    6 -> Return \n\n"},
        OperandCase{"NameListEmpty", "a5 01 ff 76", "    0 -> Names B\n    3 -> Return \n\n"},
        OperandCase{"NameList", "a5 00 00 01 58 83 03 41 42 43 ff 76",
                    "    0 -> Names A 0 X 83 ABC \n   11 -> Return \n\n"},
        OperandCase{"JumpTableEmpty", "ab 00 76", "    0 -> Jump   0\n    2 -> Return \n\n"},
        OperandCase{"JumpTable", "76 ab 03 09 00 00 00 f6 ff 76",
                    "    0 -> Return \n    1 -> Jump   3\n\t\t\t\t\t10\n\t\t\t\t\t1\n\t\t\t\t\t-9\n    9 -> "
                    "Return \n\n"},
        // The 16-bit count of VECTOR: 0x0103 would be taken as a count of 3
        // by the one-byte kind.
        OperandCase{"JumpTable16Empty", "ac 00 00 76", "    0 -> Jump16   0\n    3 -> Return \n\n"},
        OperandCase{"JumpTable16", "76 ac 03 00 09 00 00 00 f6 ff 76",
                    "    0 -> Return \n    1 -> Jump16   3\n\t\t\t\t\t10\n\t\t\t\t\t1\n\t\t\t\t\t-9\n"
                    "   10 -> Return \n\n"},
        OperandCase{"Letter", "be 00 be 19 76", "    0 -> Letter A\n    2 -> Letter Z\n    4 -> Return \n\n"},
        OperandCase{"LetterPastZIsPlain", "be 20 be bf 76",
                    std::string("    0 -> Letter a\n    2 -> Letter ") + '\0' + "\n    4 -> Return \n\n"},
        OperandCase{"OpxFunction", "ff 18 02 34 12 76",
                    "    0 -> Ext:Opx OPX    2 FNCT 1234\n    5 -> Return \n\n"},
        OperandCase{"ExtendedWithOperand", "57 27 03 57 00 76",
                    "    0 -> Ext:Fn27    3\n    3 -> Ext:Fn0 \n    5 -> Return \n\n"}),
    case_name<OperandCase>);

// An unlisted byte takes a second one only if the table lists that first byte as extended, as
// test_table does for 57 and ff. So in "ff 76" the 76 is used up as the second byte and is not a
// Return, while 99 and fe take one byte each. Empty code still prints the closing blank line.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, Operands,
    testing::Values(
        OperandCase{"UnlistedOneByteTakesOne", "99 fe 76",
                    "    0 -> ??? 99\n    1 -> ??? fe\n    2 -> Return \n\n"},
        OperandCase{"UnlistedExtTakesTwo", "57 99 76 ff 76 76",
                    "    0 -> Ext:??? 57-99\n    2 -> Return \n    3 -> Ext:??? ff-76\n    5 -> Return \n\n"},
        OperandCase{"EmptyCode", "", "\n"}),
    case_name<OperandCase>);

TEST(Instructions, BranchTargetCountsFromTheBranch) {
  // A hundred one-byte Returns put the branch at offset 100. Its distance f6 ff is -10, so the
  // target is 90; counted from the end of the instruction, at 103, it would be 93.
  Bytes code(100, 0x76);
  Bytes branch = hex("5b f6 ff");
  code.insert(code.end(), branch.begin(), branch.end());
  Result r = disassemble(code);
  EXPECT_NE(r.out.find("\n   99 -> Return \n  100 -> Branch 90\n\n"), std::string::npos);
}

TEST(Instructions, RunningPastTheLengthDecodesInFull) {
  // Length 2, but the first instruction takes 5 bytes: it is listed whole
  // and the loop ends there.
  Result r = disassemble(hex("29 78 56 34 12 76"), test_table, 2);
  EXPECT_EQ(r.status, 0);
  // The Return at offset 5 is missing because 5 is already past the length of 2 when the next
  // instruction would start.
  EXPECT_EQ(r.out, "    0 -> Long 12345678\n\n");
}

TEST(Instructions, FirstTableEntryForAnOpcodeDecidesItsForm) {
  struct Case {
    std::string table;
    const char* code;
    std::string lines;
  };
  // Each table line holds an opcode in hex, a second byte in hex or ff for none, a name and a
  // decimal operand kind. The order of the lines matters, since the first entry for an opcode
  // settles whether it takes a second byte.
  const Case cases[] = {
      // Listed one-byte first: the later extended entries are never used.
      {"57 ff One 0\n57 01 Two 0\n", "57 01", "    0 -> One \n    1 -> ??? 1\n\n"},
      // Listed extended first: a second byte of ff selects the ff entry.
      {"57 01 Two 0\n57 ff One 0\n", "57 01 57 ff 57 02",
       "    0 -> Ext:Two \n    2 -> Ext:One \n    4 -> Ext:??? 57-2\n\n"},
      // Duplicates: the first of two equal entries wins.
      {"76 ff First 0\n76 ff Second 5\n", "76", "    0 -> First \n\n"},
      // Codes and extension values above ff never match a byte.
      {"176 ff High 0\n57 101 Wide 0\n57 01 Narrow 0\n", "76 57 01",
       "    0 -> ??? 76\n    1 -> Ext:Narrow \n\n"},
      // Only the low 8 bits of the operand kind count: 257 is kind 1.
      {"00 ff Var 257\n", "00 12 00", "    0 -> Var   12 -> \n\n"},
  };
  for (const Case& c : cases) {
    Result r = disassemble(hex(c.code), c.table);
    // The table text is added to the message because the rows have no names, so it tells which one
    // failed.
    EXPECT_EQ(r.status, 0) << c.table;
    EXPECT_EQ(r.out, c.lines) << c.table;
  }
}

TEST(Instructions, OperandKindAbove14IsFatalOnlyWhenDecoded) {
  Result r = disassemble(hex("76 f0 76"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "Error on parameter 15\n");
  // The name is written before its operand is decoded, so the output stops in the middle of the
  // line. What was listed before the error is kept, and the Return after it is not reached.
  EXPECT_EQ(r.out, "    0 -> Return \n    1 -> BadKind ");

  // A table with a bad kind loads and works as long as the code does not use that entry.
  r = disassemble(hex("76"), "76 ff Return 0\n77 ff Bad 255\n");
  EXPECT_EQ(r.status, 0);
  r = disassemble(hex("77"), "76 ff Return 0\n77 ff Bad 255\n");
  // The kind is treated as unsigned: 255 is reported as 255, not as -1.
  EXPECT_EQ(r.err, banner + "Error on parameter 255\n");
}

TEST(Instructions, CodeRunningPastTheEndOfTheFileEndsTheRun) {
  // The procedure's code offset points beyond the end of the file.
  Procedure p;
  p.code_offset = 0xF000;
  // The length has to be given here. With no code bytes and no length, as in EmptyCode, the loop
  // would not decode anything and so would not reach the end of the file.
  p.code_length = 200;
  Module module;
  module.procedures = {p};
  Bytes bytes = module.build();
  Result r = run_module(bytes);
  EXPECT_EQ(r.status, 1);
  // The offset is printed before the opcode is read, so the failed read leaves "0 -> " as the last
  // text.
  EXPECT_TRUE(r.out.ends_with("Procedure call Table :    0\n\n    0 -> ")) << r.out;
  // The file size is taken from the built bytes, so a change in what build() writes does not break
  // that part of the message. The position is fixed text and depends on code_offset above.
  EXPECT_EQ(r.err, banner + "module.opo: unexpected end of file at position 0xf024 (the file has 0x" +
                       (std::ostringstream() << std::hex << bytes.size()).str() + " bytes)\n");
}

TEST(Instructions, NameListPastTheCodeIsSizedInFull) {
  // 400 names of 200 characters: 80 KiB of operand in a procedure of
  // length 10. The offset does not wrap: the one instruction is listed and
  // the loop ends.
  Writer code;
  // The byte after the opcode picks the letter counted from A, so 02 gives C.
  code.u8(0xa5).u8(0x02);
  std::string expected = "    0 -> Names C";
  for (int i = 0; i < 400; ++i) {
    // Each entry is the byte 03, a length byte and 200 characters, 202 bytes in all. With the
    // opcode, the letter and the closing ff, the instruction takes 400 * 202 + 3 = 80803 bytes,
    // more than a 16-bit offset can hold.
    code.u8(0x03).str(std::string(200, 'n'));
    expected.append(" 3 ").append(200, 'n').append(" ");
  }
  // The ff ends the list; without it the decoder would read on for another entry.
  code.u8(0xff);
  Result r = disassemble(code.data, test_table, 10);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected + "\n\n");
}
