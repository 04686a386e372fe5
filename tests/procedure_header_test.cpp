// Procedure headers, their tables, the frame relocation and the labels that
// stack operands resolve to.
#include <gtest/gtest.h>

#include <cstdio>

#include "procedure/frame_layout.h"
#include "tests/harness.h"

using namespace fixture;

namespace {

// Code that pushes each of the given frame offsets (opcode 00 of the test
// table, a stack operand), then returns.
Bytes push_each(std::initializer_list<unsigned> offsets) {
  Writer code;
  for (unsigned offset : offsets) code.u8(0x00).u16(offset);
  code.u8(0x76);
  return code.data;
}

Result run_procedures(const std::vector<Procedure>& procedures) {
  Module module;
  module.procedures = procedures;
  return run_module(module.build());
}

// The lines from "Start" or the code on, after the header tables.
std::string from_line(const std::string& listing, const std::string& start) {
  size_t at = listing.find(start);
  return at == std::string::npos ? "<" + start + " not found in>\n" + listing : listing.substr(at);
}

}  // namespace

TEST(ProcedureHeader, FrameLayoutOfEveryTable) {
  Procedure p;
  p.parameters = {INT, LONG};
  p.declarations = {{"ABC%", INT, 0x30}, {"XYZ&", LONG, 0x34}};
  p.calls = {{"P", 2}};
  p.globals = {{"GLB%", INT}};
  p.code = push_each({0x22, 0x25, 0x27, 0x29, 0x30, 0x34, 0x2b});
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(procedures_part(r.out),
            "Procedure name   : 'MAIN' , Start :       22 , line number : 0\n"
            "Procedure offset :   2b\n"
            "Size of stack    :   20\n"
            "Procedure length :   16\n"
            "Size local stack :    0\n"
            "Parameters : %,& \n"
            "Global Declaration Table :   10\n"
            "Global declarat. : 'ABC%'% , offset :   30\n"
            "Global declarat. : 'XYZ&'& , offset :   34\n"
            "Procedure call Table :    3\n"
            "Procedure call   : 'P' , parameters : 2\n"
            "Global reference : 'GLB%' , type : %\n"
            "Start Declaration :   12\n"
            "Start Calls       :   22\n"
            "Start Parameters  :   25\n"
            "Start Global ref. :   29\n"
            "\n"
            "    0 -> Var   22 -> Procedure call : P (2 parameters)\n"
            "    3 -> Var   25 -> Parameter 0 Type &\n"
            "    6 -> Var   27 -> Parameter 1 Type %\n"
            "    9 -> Var   29 -> Global reference to : GLB%\n"
            "   12 -> Var   30 -> Global decl. : ABC%\n"
            "   15 -> Var   34 -> Global decl. : XYZ&\n"
            "   18 -> Var   2b -> \n"
            "   21 -> Return \n"
            "\n");
}

// The header stores the parameter types last parameter first; the frame
// slots run first parameter first. The Parameters line shows the bytes as
// stored, and slot i (at Start Parameters + 2 * i) is labelled with the
// type of byte p - 1 - i.
struct ParameterCase {
  const char* name;
  std::vector<uint8_t> stored;  // type bytes in file order
  const char* parameters_line;
  std::vector<const char*> slot_labels;  // slot 0 first
};

NAMED_CASES(ParameterCase)

class ParameterSlots : public testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterSlots, TypesInReverse) {
  const ParameterCase& c = GetParam();
  Procedure p;
  p.parameters = c.stored;
  Writer code;
  for (size_t i = 0; i < c.stored.size(); ++i) code.u8(0x00).u16(static_cast<unsigned>(0x12 + 2 * i));
  code.u8(0x76);
  p.code = code.data;
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  std::string expected = std::string("Parameters : ") + c.parameters_line + "\n";
  expected += "Global Declaration Table :    0\nProcedure call Table :    0\nStart Parameters  :   12\n\n";
  for (size_t i = 0; i < c.slot_labels.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%5zu -> Var %4zx -> ", 3 * i, 0x12 + 2 * i);
    expected += line;
    expected += c.slot_labels[i];
    expected += "\n";
  }
  char last[48];
  std::snprintf(last, sizeof last, "%5zu -> Return \n\n", 3 * c.slot_labels.size());
  expected += last;
  EXPECT_EQ(from_line(r.out, "Parameters"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterSlots,
    testing::Values(ParameterCase{"One", {STRING}, "$ ", {"Parameter 0 Type $"}},
                    ParameterCase{"IntThenLongArray",
                                  {INT, LONG | ARRAY},
                                  "%,&[] ",
                                  {"Parameter 0 Type &[]", "Parameter 1 Type %"}},
                    ParameterCase{"Three",
                                  {INT, LONG, STRING},
                                  "%,&,$ ",
                                  {"Parameter 0 Type $", "Parameter 1 Type &", "Parameter 2 Type %"}},
                    // PROC p:(a%, b%, c%, d%, e%, f&) stores 06 01 00 00 00 00 00.
                    ParameterCase{"LongLast",
                                  {LONG, INT, INT, INT, INT, INT},
                                  "&,%,%,%,%,% ",
                                  {"Parameter 0 Type %", "Parameter 1 Type %", "Parameter 2 Type %",
                                   "Parameter 3 Type %", "Parameter 4 Type %", "Parameter 5 Type &"}}),
    case_name<ParameterCase>);

TEST(ProcedureHeader, TypeTextsAndLocationLists) {
  Procedure p;
  p.parameters = {INT, LONG, STRING};
  p.declarations = {{"F", FLOAT | ARRAY, 0x40}, {"S$", STRING | ARRAY, 0x50}};
  p.globals = {{"A%", INT | ARRAY}, {"B*", FLOAT}};
  p.strings = {{0x4f, 255}, {0x6c, 6}};
  p.arrays = {{0x3e, 5}, {0x50, 65535}};
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(from_line(r.out, "Parameters"),
            "Parameters : %,&,$ \n"
            "Global Declaration Table :    b\n"
            "Global declarat. : 'F'*[] , offset :   40\n"
            "Global declarat. : 'S$'$[] , offset :   50\n"
            "Procedure call Table :    0\n"
            "Global reference : 'A%' , type : %[]\n"
            "Global reference : 'B*' , type : *\n"
            "String location  : '  4f' , size : 255\n"
            "String location  : '  6c' , size : 6\n"
            "Array location   : '  3e' , elements : 5\n"
            "Array location   : '  50' , elements : 65535\n"
            "Start Declaration :   12\n"
            "Start Parameters  :   1d\n"
            "Start Global ref. :   23\n"
            "\n"
            "\n");
}

// The declaration area's size is the smallest of the declaration table's
// byte size, the declared offsets, and the string and array locations.
struct AreaCase {
  const char* name;
  std::vector<Procedure::Declaration> declarations;
  std::vector<std::pair<uint16_t, uint8_t>> strings;
  std::vector<std::pair<uint16_t, uint16_t>> arrays;
  const char* after_calls;  // the lines after the call table
};

NAMED_CASES(AreaCase)

class DeclarationArea : public testing::TestWithParam<AreaCase> {};

TEST_P(DeclarationArea, FromLowest) {
  const AreaCase& c = GetParam();
  Procedure p;
  p.parameters = {INT};
  p.declarations = c.declarations;
  p.calls = {{"Q", 0}};
  p.strings = c.strings;
  p.arrays = c.arrays;
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  std::string listing = from_line(r.out, "Procedure call   : 'Q'");
  EXPECT_EQ(listing.substr(listing.find('\n') + 1), std::string(c.after_calls) + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeclarationArea,
    testing::Values(
        AreaCase{"TableSize",
                 {{"AB", INT, 0x40}},
                 {},
                 {},
                 "Start Declaration :   12\nStart Calls       :   18\nStart Parameters  :   1b\n"},
        AreaCase{"DeclBelowTableSize",
                 {{"AB", INT, 0x40}, {"CD", INT, 0x04}},
                 {},
                 {},
                 "Start Declaration :   12\nStart Calls       :   16\nStart Parameters  :   19\n"},
        AreaCase{"StringBelow",
                 {{"AB", INT, 0x40}},
                 {{0x03, 10}},
                 {},
                 "String location  : '   3' , size : 10\nStart Declaration :   12\nStart Calls       :   "
                 "15\nStart Parameters  :   18\n"},
        AreaCase{
            "ArrayBelow",
            {},
            {},
            {{0x02, 4}},
            "Array location   : '   2' , elements : 4\nStart Calls       :   12\nStart Parameters  :   15\n"},
        AreaCase{"DeclaredAtZero",
                 {{"AB", INT, 0x00}},
                 {},
                 {},
                 "Start Calls       :   12\nStart Parameters  :   15\n"}),
    case_name<AreaCase>);

TEST(ProcedureHeader, NoDeclarationLabelsFromAreaAtZero) {
  Procedure p;
  p.declarations = {{"AB", INT, 0x00}, {"CD", INT, 0x20}};
  p.code = push_each({0x00, 0x20});
  Result r = run_procedures({p});
  EXPECT_EQ(
      from_line(r.out, "Procedure call Table"),
      "Procedure call Table :    0\n\n    0 -> Var    0 -> \n    3 -> Var   20 -> \n    6 -> Return \n\n");
}

// A frame this large needs a declaration table of nearly 64 KiB, which leaves
// no room for the code behind the tables (the code offset is 16-bit): the
// code is placed inside the first declared name instead, whose label then
// ends at the code's first zero byte.
Procedure huge_frame(const Bytes& code, std::vector<uint8_t> parameters) {
  Procedure p;
  p.parameters = std::move(parameters);
  std::string first(code.begin(), code.end());
  first.resize(255, 'D');
  p.declarations.push_back({first, INT, 0xFFFF});
  for (int i = 1; i < 252; ++i) p.declarations.push_back({std::string(255, 'D'), INT, 0xFFFF});
  p.declarations.push_back({std::string(240, 'E'), INT, 0xFFFF});
  // The first name starts after 8 header bytes, the parameter bytes, the
  // declaration table size and the name's length byte.
  p.code_offset = static_cast<uint16_t>(6 + 1 + p.parameters.size() + 2 + 1);
  p.code_length = static_cast<uint16_t>(code.size());
  return p;
}

TEST(ProcedureHeader, StartsWrapRelocatedEntriesDoNot) {
  // 252 names of 255 characters and one of 240 make G = 0xFFE8, all declared
  // at 0xFFFF. Calls start at 0x12 + 0xFFE8 = 0xFFFA, one call of 10 bytes;
  // parameters start at 0x10004, which wraps to 0x0004; references at 0x0008.
  Procedure p = huge_frame(push_each({0xFFFA, 0x0004, 0x0006, 0x0008, 0xFFFF}), {INT, INT});
  p.calls = {{"CALLEE%%", 1}};
  p.globals = {{"G", INT}};
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(from_line(r.out, "Start Declaration"),
            "Start Declaration :   12\n"
            "Start Calls       : fffa\n"
            "Start Parameters  :    4\n"
            "Start Global ref. :    8\n"
            "\n"
            "    0 -> Var fffa -> Procedure call : CALLEE%% (1 parameters)\n"
            "    3 -> Var    4 -> Parameter 0 Type %\n"
            "    6 -> Var    6 -> Parameter 1 Type %\n"
            "    9 -> Var    8 -> Global reference to : G\n"
            "   12 -> Var ffff -> Global decl. : \n"
            "   15 -> Return \n\n");

  // A call entry whose relocated offset passes 0xFFFF never resolves: the
  // second call lies at 0xFFFA + 10 = 0x10004, not at 0x0004.
  p = huge_frame(push_each({0x0004}), {});
  p.calls = {{"CALLEE%%", 1}, {"X", 0}};
  r = run_procedures({p});
  EXPECT_EQ(
      from_line(r.out, "Start Declaration"),
      "Start Declaration :   12\nStart Calls       : fffa\n\n    0 -> Var    4 -> \n    3 -> Return \n\n");
}

TEST(ProcedureHeader, CollisionsResolveToTheFirstEntry) {
  // G = 12 + 11 = 0x17: calls C and D at 0x29 and 0x2c, the parameter at
  // 0x2f. Declarations placed on the parameter's and on D's offsets lose to
  // the parameter (entered first) and win over the call (entered later).
  Procedure p;
  p.parameters = {STRING};
  p.declarations = {{"AT_PARAM", INT, 0x2f}, {"AT_CALL", INT, 0x2c}};
  p.calls = {{"C", 0}, {"D", 0}};
  p.code = push_each({0x2f, 0x2c, 0x29});
  Result r = run_procedures({p});
  EXPECT_EQ(from_line(r.out, "Start Declaration"),
            "Start Declaration :   12\n"
            "Start Calls       :   29\n"
            "Start Parameters  :   2f\n"
            "\n"
            "    0 -> Var   2f -> Parameter 0 Type $\n"
            "    3 -> Var   2c -> Global decl. : AT_CALL\n"
            "    6 -> Var   29 -> Procedure call : C (0 parameters)\n"
            "    9 -> Return \n\n");
}

TEST(ProcedureHeader, ThousandsOfLongLabelsInFull) {
  Procedure p;
  for (int i = 0; i < 1200; ++i) p.globals.push_back({std::string("G").append(std::to_string(i)), INT});
  std::string long_name(255, 'N');
  p.calls = {{long_name, 3}};
  // Calls start at 0x12 (257 bytes); references at 0x113 + 2k.
  p.code = push_each({0x12, 0x113 + 2 * 1100, 0x113 + 2 * 1199});
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  std::string expected = "Start Calls       :   12\nStart Global ref. :  113\n\n";
  expected.append("    0 -> Var   12 -> Procedure call : ").append(long_name).append(" (3 parameters)\n");
  expected.append("    3 -> Var  9ab -> Global reference to : G1100\n");
  expected.append("    6 -> Var  a71 -> Global reference to : G1199\n");
  expected.append("    9 -> Return \n\n");
  EXPECT_EQ(from_line(r.out, "Start Calls"), expected);
}

TEST(ProcedureHeader, TableSizesOfPartEntries) {
  // The entry that reaches or passes the byte count is still listed, then
  // the table ends and reading goes on right after that entry.
  Procedure p;
  p.declarations = {{"ABCD", INT, 0x40}};
  p.declaration_size = 5;  // the entry takes 8
  p.calls = {{"AB", 1}};
  p.call_size = 1;  // the entry takes 4
  p.globals = {{"G", STRING}};
  Result r = run_procedures({p});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(from_line(r.out, "Global Declaration Table"),
            "Global Declaration Table :    5\n"
            "Global declarat. : 'ABCD'% , offset :   40\n"
            "Procedure call Table :    1\n"
            "Procedure call   : 'AB' , parameters : 1\n"
            "Global reference : 'G' , type : $\n"
            "Start Declaration :   12\n"
            "Start Calls       :   17\n"
            "Start Global ref. :   1b\n"
            "\n"
            "\n");
}

TEST(ProcedureHeader, ReferenceTablePerProcedure) {
  Procedure first;
  first.name = "FIRST";
  first.parameters = {INT};
  first.code = push_each({0x12});
  Procedure second;
  second.name = "SECOND";
  second.code = push_each({0x12});
  Result r = run_procedures({first, second});
  EXPECT_NE(r.out.find("    0 -> Var   12 -> Parameter 0 Type %\n"), std::string::npos);
  EXPECT_NE(from_line(r.out, "Procedure name   : 'SECOND'").find("    0 -> Var   12 -> \n"),
            std::string::npos);
}

// A bad type code ends the run in the middle of its line.
struct BadType {
  const char* name;
  Procedure procedure;
  const char* listing_end;
};

NAMED_CASES(BadType)

class BadTypeCode : public testing::TestWithParam<BadType> {};

TEST_P(BadTypeCode, EndsMidLine) {
  const BadType& c = GetParam();
  Result r = run_procedures({c.procedure});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "Error on type : 84\n");
  std::string end = c.listing_end;
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

Procedure with_parameters(std::vector<uint8_t> types) {
  Procedure p;
  p.parameters = std::move(types);
  return p;
}
Procedure with_declaration(uint8_t type) {
  Procedure p;
  p.declarations = {{"X", type, 0x40}};
  return p;
}
Procedure with_reference(uint8_t type) {
  Procedure p;
  p.globals = {{"R", type}};
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTypeCode,
    testing::Values(BadType{"FirstParameter", with_parameters({0x84}), "Parameters : "},
                    BadType{"LaterParameter", with_parameters({0x00, 0x84}), "Parameters : %,"},
                    BadType{"Declaration", with_declaration(0x84), "Global declarat. : 'X'"},
                    BadType{"Reference", with_reference(0x84), "Global reference : 'R' , type : "}),
    case_name<BadType>);

// The frame layout that the translator writes and kestren-src reads: after
// the 18 fixed bytes, n + 4 bytes a GLOBAL, n + 2 a call, 2 a parameter and
// 2 an external; a call entry is found only at its own offset.
TEST(FrameLayout, AreasFollowTheTables) {
  kestren::Procedure p;
  p.globals = {{"A%", 0, 0x12}, {"LONGNAME$", 3, 0x14}};  // 2 + 4, 9 + 4
  p.calls = {{"F", 1}, {"GG%", 0}};                       // 1 + 2, 3 + 2
  p.parameter_types = {0, 2};
  p.externals = {{"X", 2}};
  kestren::FrameLayout layout(p);
  EXPECT_EQ(layout.declaration_size(), 19u);
  EXPECT_EQ(layout.call_offset(0), 0x12u + 19);
  EXPECT_EQ(layout.call_offset(1), 0x12u + 19 + 3);
  EXPECT_EQ(layout.call_size(), 8u);
  EXPECT_EQ(layout.parameters_start(), 0x12u + 27);
  EXPECT_EQ(layout.parameter_offset(1), 0x12u + 29);
  EXPECT_EQ(layout.externals_start(), 0x12u + 31);
  EXPECT_EQ(layout.external_offset(0), 0x12u + 31);
  EXPECT_EQ(layout.variables_start(), 0x12u + 33);
  for (auto [offset, call] : std::initializer_list<std::pair<int64_t, int>>{{0x12 + 19, 0},
                                                                            {0x12 + 22, 1},
                                                                            {0x12 + 20, -1},
                                                                            {0x12 + 27, -1},
                                                                            {0, -1},
                                                                            {-1, -1},
                                                                            {0x10000 + 0x12 + 19, -1}})
    EXPECT_EQ(layout.call_at(offset), call) << offset;

  kestren::FrameLayout empty(std::vector<size_t>{}, std::vector<size_t>{}, 0, 0);
  EXPECT_EQ(empty.declaration_size(), 0u);
  EXPECT_EQ(empty.variables_start(), 0x12u);
  EXPECT_EQ(empty.call_at(0x12), -1);
}

// A variable's storage: an array's count, a string's maximum length, then
// the value the code names (a%, a&(3), s$(5), s$(3,5)).
TEST(FrameLayout, VariableStorage) {
  using kestren::ValueType;
  struct Case {
    ValueType type;
    bool array;
    uint32_t count, length;
    uint32_t array_count, string_length, value, size;
  };
  const Case cases[] = {
      {ValueType::Int, false, 0, 0, 0, 0, 0, 2},
      {ValueType::Long, true, 3, 0, 0, 0, 2, 14},
      {ValueType::String, false, 0, 5, 0, 0, 1, 7},
      {ValueType::String, true, 3, 5, 0, 2, 3, 21},
  };
  for (const Case& c : cases) {
    kestren::VariableStorage s = kestren::variable_storage(c.type, c.array, c.count, c.length);
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + (c.array ? " array" : ""));
    EXPECT_EQ(s.array_count, c.array_count);
    EXPECT_EQ(s.string_length, c.string_length);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(s.size, c.size);
  }
}
