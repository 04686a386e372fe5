// The translator's stack count: small procedures written as instruction
// lists (mnemonic and operand), the cases that decide the rule, the problems
// a replay reports, and the header of every procedure of the corpus.
#include "procedure/stack_depth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "optable/opsource.h"
#include "procedure/decode_code.h"

#if __has_include("reader/records.h")
#include "reader/records.h"
#define KESTREN_HAVE_MODULE_READER 1
#endif

using namespace kestren;

namespace {

struct Op {
  const char* mnemonic;
  int64_t value = 0;
  uint8_t letter = 0;
};

// Instructions from their mnemonics, as the decoder would give them.
std::vector<Instruction> code(std::initializer_list<Op> ops) {
  const OpSourceTable& table = OpSourceTable::builtin();
  std::vector<Instruction> out;
  uint16_t offset = 0;
  for (const Op& op : ops) {
    const OpSource* row = table.find_mnemonic(op.mnemonic);
    if (!row) throw std::runtime_error(std::string("no row ") + op.mnemonic);
    Instruction ins;
    ins.offset = offset++;
    ins.code = row->code;
    ins.extension = row->extension;
    ins.entry = static_cast<int32_t>(row - table.rows().data());
    ins.operand.kind = row->kind;
    ins.operand.value = op.value;
    ins.operand.letter = op.letter;
    out.push_back(ins);
  }
  return out;
}

StackDepth depth(const std::vector<Instruction>& instructions, const Procedure& procedure = {}) {
  return translator_stack_depth(procedure, instructions);
}

TEST(StackDepth, EntriesCountByWhatTheyAre) {
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    uint32_t depth;
  };
  for (const Case& c : std::vector<Case>{
           // PRINT 1.5+2: float 8, the 2 as % (2), then widened to float (8).
           {"floats",
            code({{"ConstFloat"},
                  {"ConstByteInt", 2},
                  {"IntToFloat"},
                  {"AddFloat"},
                  {"PRINTFloat"},
                  {"PRINTNewLine"},
                  {"ZeroReturnFloat"}}),
            16},
           // s$=a$+"x": strings count 0, the target's reference 6.
           {"strings",
            code({{"SimpleDirLeftStr", 0x20},
                  {"SimpleDirRightStr", 0x30},
                  {"ConstStr"},
                  {"AddStr"},
                  {"AssignStr"},
                  {"ZeroReturnFloat"}}),
            6},
           // a&(i%)=l&: the index (2) is popped by the element reference.
           {"array element",
            code({{"SimpleDirRightInt", 0x18},
                  {"ArrayDirLeftLong", 0x20},
                  {"SimpleDirRightLong", 0x1a},
                  {"AssignLong"},
                  {"ZeroReturnFloat"}}),
            10},
           // gBORDER 1,2,3 (q=3): three integers; CURSOR OFF pushes nothing.
           {"q statement",
            code({{"ConstByteInt", 1},
                  {"ConstByteInt", 2},
                  {"ConstByteInt", 3},
                  {"gBORDER", 3},
                  {"CURSOR", 0},
                  {"ZeroReturnFloat"}}),
            6},
           // x=MAX(1,2,3)... as a statement: the function's result replaces
           // its arguments.
           {"counted function",
            code({{"ConstFloat"},
                  {"ConstFloat"},
                  {"ConstFloat"},
                  {"MAX", 3},
                  {"DropFloat"},
                  {"ZeroReturnFloat"}}),
            24},
           // dFILE f$,"p",0: the translator's three 5F 00 are on the stack.
           {"dialog item with defaults",
            code({{"SimpleDirLeftStr", 0x20},
                  {"ConstStr"},
                  {"ConstByteInt", 0},
                  {"ConstByteLong", 0},
                  {"ConstByteLong", 0},
                  {"ConstByteLong", 0},
                  {"dFILE"},
                  {"ZeroReturnFloat"}}),
            20},
       }) {
    SCOPED_TRACE(c.name);
    StackDepth d = depth(c.code);
    EXPECT_TRUE(d.complete()) << d.problem;
    EXPECT_EQ(d.max_depth, c.depth);
  }
}

// ADDR replaces the reference (6) with a long (4) wherever it is written:
// for a function's by-reference argument (KEYA), a statement's
// (GETEVENTA32) and an ADDR written in the source alike.
TEST(StackDepth, AddrTurnsAReferenceIntoALong) {
  // KEYA(s%,k%()): 6 -> 4, the index 1 (6), k%()'s element reference (4 + 6).
  std::vector<Instruction> keya = code({{"SimpleDirLeftInt", 0x18},
                                        {"ADDR"},
                                        {"ConstByteInt", 1},
                                        {"ArrayDirLeftInt", 0x14},
                                        {"ADDR"},
                                        {"KEYA"},
                                        {"DropInt"},
                                        {"ZeroReturnFloat"}});
  EXPECT_EQ(depth(keya).max_depth, 10u);
  std::vector<Instruction> geteventa32 = code({{"SimpleDirLeftInt", 0x54},
                                               {"ADDR"},
                                               {"ConstByteInt", 1},
                                               {"ArrayDirLeftLong", 0x14},
                                               {"ADDR"},
                                               {"GETEVENTA32"},
                                               {"ZeroReturnFloat"}});
  EXPECT_EQ(depth(geteventa32).max_depth, 10u);
  // IOWRITE(h%,ADDR(x%),2) counts 2 + 4 + 2 (the reference 6 on top of the
  // 2 first: 8).
  std::vector<Instruction> written = code({{"ConstByteInt", 1},
                                           {"SimpleDirLeftInt", 0x18},
                                           {"ADDR"},
                                           {"ConstByteInt", 2},
                                           {"IOWRITE"},
                                           {"DropInt"},
                                           {"ZeroReturnFloat"}});
  EXPECT_EQ(depth(written).max_depth, 8u);
}

TEST(StackDepth, CallsRemoveTheirArgumentsAndTypeBytes) {
  Procedure procedure;
  procedure.globals = {{"TOTAL%", 0, 0x25}};         // 0x12 + 10: the call table at 0x1c
  procedure.calls = {{"SQUARE%", 1}, {"NAME$", 2}};  // at 0x1c and 0x1c + 9
  // TOTAL%=SQUARE%:(3): reference 6, argument 2, type byte 2, then the % result.
  EXPECT_EQ(depth(code({{"SimpleDirLeftInt", 0x25},
                        {"ConstByteInt", 3},
                        {"ConstByteInt", 0},
                        {"CallProc", 0x1c},
                        {"AssignInt"},
                        {"ZeroReturnFloat"}}),
                  procedure)
                .max_depth,
            10u);
  // PRINT NAME$:(1.0,2&): 8 + 2 + 4 + 2, the $ result counts 0.
  EXPECT_EQ(depth(code({{"ConstFloat"},
                        {"ConstByteInt", 2},
                        {"ConstByteLong", 2},
                        {"ConstByteInt", 1},
                        {"CallProc", 0x25},
                        {"PRINTStr"},
                        {"ZeroReturnFloat"}}),
                  procedure)
                .max_depth,
            16u);
  // @%("p"):(1): name 0, argument and type byte; 6B's word is '%' << 8 | 1.
  EXPECT_EQ(depth(code({{"ConstStr"},
                        {"ConstByteInt", 1},
                        {"ConstByteInt", 0},
                        {"CallProcByName", ('%' << 8) | 1},
                        {"DropInt"},
                        {"ZeroReturnFloat"}}))
                .max_depth,
            4u);
  // An OPX call takes the arguments its signature says.
  std::vector<Instruction> opx =
      code({{"ConstByteLong", 1}, {"ConstByteLong", 3}, {"CallOpx", 0x29, 0}, {"LongToFloat"}, {"RETURN"}});
  StackDepth unknown = depth(opx);
  EXPECT_EQ(unknown.problem, "OPX call without a signature");
  StackDepth known =
      translator_stack_depth({}, opx, OpSourceTable::builtin(), [](uint8_t index, uint16_t ordinal) {
        return index == 0 && ordinal == 0x29 ? std::optional<OpxSignature>({2, ValueType::Long})
                                             : std::nullopt;
      });
  EXPECT_TRUE(known.complete()) << known.problem;
  EXPECT_EQ(known.max_depth, 8u);
}

TEST(StackDepth, CodeNoTranslatorWritesIsReported) {
  struct Case {
    const char* name;
    std::vector<Instruction> code;
    std::string problem;
    uint16_t offset;
  };
  std::vector<Instruction> unknown = code({{"ConstByteInt", 1}, {"DropInt"}});
  unknown[1].entry = -1;
  for (const Case& c : std::vector<Case>{
           {"pop from empty", code({{"ConstByteInt", 1}, {"AddInt"}}),
            "AddInt pops more than the stack holds", 1},
           {"left over", code({{"ConstByteInt", 1}, {"ConstByteInt", 1}, {"DropInt"}}),
            "DropInt leaves 1 entries on the stack", 2},
           {"bad q", code({{"CURSOR", 7}}), "CURSOR with a byte no source gives (7)", 0},
           {"no call entry", code({{"CallProc", 0x30}}), "no call-table entry at frame offset 48", 0},
           {"unknown opcode", unknown, "unknown opcode", 1},
       }) {
    SCOPED_TRACE(c.name);
    StackDepth d = depth(c.code);
    EXPECT_EQ(d.problem, c.problem);
    EXPECT_EQ(d.offset, c.offset);
  }
}

#ifdef KESTREN_HAVE_MODULE_READER
// The OPX calls of the corpus: argument counts and result types from their
// call sites (what is pushed before them, how the result is used).
std::optional<OpxSignature> corpus_opx(const std::string& module, uint16_t ordinal) {
  static const std::map<std::pair<std::string, uint16_t>, OpxSignature> known{
      {{"opx.opo", 0x29}, {2, ValueType::Long}},     {{"sieve.opo", 0x11}, {0, ValueType::Long}},
      {{"sieve.opo", 0x19}, {2, ValueType::Long}},   {{"osversion.opo", 7}, {0, ValueType::Long}},
      {{"osversion.opo", 8}, {0, ValueType::Long}},  {{"osversion.opo", 9}, {0, ValueType::Long}},
      {{"osversion.opo", 10}, {0, ValueType::Long}}, {{"osversion.opo", 11}, {0, ValueType::Long}},
      {{"osversion.opo", 12}, {0, ValueType::Long}},
  };
  auto it = known.find({module, ordinal});
  if (it == known.end()) return std::nullopt;
  return it->second;
}
#endif

// Every procedure of the corpus: the replay gives the header's depth in
// every module the ER5 translator wrote (a path with a drive letter), and
// no more than it in the other translator's, which counts without
// shrinking: its one procedure that records more is key.opo's MAIN (12 for
// KEYA(s%,k%()), where ADDR makes the count 10).
TEST(StackDepth, CorpusHeadersAgree) {
  namespace fs = std::filesystem;
  const fs::path corpus = KESTREN_FIELD_MODULES;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "skipped: no field modules at " << corpus.string();
#ifndef KESTREN_HAVE_MODULE_READER
  GTEST_SKIP() << "skipped: the module reader (reader/records.h) is not in this tree yet";
#else
  const OpTable& oplcmd = builtin_opcode_table();
  int procedures = 0, er5 = 0, other = 0;
  std::vector<std::string> more;  // other-tool procedures recording more than the count
  for (const auto& file : fs::directory_iterator(corpus)) {
    if (file.path().extension() != ".opo" && file.path().extension() != ".app") continue;
    Module module;
    try {
      module = read_module(file.path().string());
    } catch (const std::exception&) {
      continue;
    }
    if (module.second.translator != 0x200A) continue;
    bool by_er5 = module.path.size() >= 2 && module.path[1] == ':';
    ++(by_er5 ? er5 : other);
    const std::string name = file.path().filename().string();
    for (const Procedure& procedure : module.procedures) {
      SCOPED_TRACE(name + " " + procedure.name);
      std::vector<Instruction> instructions = decode_code(procedure.code, oplcmd);
      StackDepth d =
          translator_stack_depth(procedure, instructions, OpSourceTable::builtin(),
                                 [&](uint8_t, uint16_t ordinal) { return corpus_opx(name, ordinal); });
      EXPECT_TRUE(d.complete()) << d.problem << " at " << d.offset;
      if (by_er5 || d.max_depth >= procedure.stack_depth) {
        EXPECT_EQ(d.max_depth, procedure.stack_depth);
      } else {
        more.push_back(name + " " + procedure.name + " " + std::to_string(procedure.stack_depth) + " " +
                       std::to_string(d.max_depth));
      }
      ++procedures;
    }
  }
  EXPECT_EQ(er5, 14);
  EXPECT_EQ(other, 18);
  EXPECT_EQ(procedures, 76);
  EXPECT_EQ(more, std::vector<std::string>{"key.opo MAIN 12 10"});
#endif
}

}  // namespace
