// The sample catalogue: the shipped samples, small but real QCode written
// out instruction by instruction with the opcodes of the shipped table, and
// the structure samples, which between them use every structure of a module
// file and every operand kind.
#include "kit/samples.h"

#include <map>
#include <stdexcept>

#include "objfile/module_writer.h"

namespace fixture {

namespace {

// Code with branch labels: a branch's 16-bit displacement counts from the
// first byte of the branching instruction.
struct Code {
  Writer w;
  std::map<std::string, size_t> labels;
  std::vector<std::pair<size_t, std::string>> branches;  // opcode position, label

  Code& op(std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) w.u8(b);
    return *this;
  }
  Code& word(unsigned opcode, unsigned value) {
    w.u8(opcode).u16(value);
    return *this;
  }
  Code& text(std::string_view s) {  // ConstStr
    w.u8(0x2b).str(s);
    return *this;
  }
  Code& branch(unsigned opcode, const std::string& label) {
    branches.emplace_back(w.size(), label);
    w.u8(opcode).u16(0);
    return *this;
  }
  Code& label(const std::string& name) {
    labels[name] = w.size();
    return *this;
  }
  Bytes done() {
    for (auto [at, name] : branches) {
      auto target = labels.find(name);
      if (target == labels.end()) throw std::logic_error("no label " + name);
      unsigned displacement = static_cast<unsigned>(target->second - at) & 0xFFFF;
      w.data[at + 1] = static_cast<uint8_t>(displacement);
      w.data[at + 2] = static_cast<uint8_t>(displacement >> 8);
    }
    return w.data;
  }
};

// Frame offsets of each procedure's variables.
constexpr unsigned MAIN_TOTAL = 0x25, MAIN_I = 0x27, MAIN_CALL_SQUARE = 0x1c, SQUARE_N = 0x12;

// The source, samples/hello.opl, from its line 0 (procedure table line
// numbers count from 0):
//
//    0  PROC main:
//    1    GLOBAL total%
//    2    LOCAL i%
//    3    PRINT "Hello, world!"
//    4    i%=1
//    5    WHILE i%<=3
//    6      total%=total%+square%:(i%)
//    7      i%=i%+1
//    8    ENDWH
//    9    PRINT "Total:",total%
//   10    GET
//   11  ENDP
//   12
//   13  PROC square%:(n%)
//   14    RETURN n%*n%
//   15  ENDP
//
// As the translator writes it: MAIN ends in the default return of its type
// (a float 0), SQUARE% in its RETURN with nothing after it. Each header's
// frame size is where its last variable ends, and its evaluation stack
// depth the deepest the code goes (MAIN: the left reference to total%, two
// integers and the call's type byte, 6 + 2 + 2 + 2 bytes). Translated with
// the path it records (kestren-tran -p 'C:\Documents\hello.opl'),
// samples/hello.opl gives samples/hello.opo byte for byte.
Module hello() {
  Code main;
  main.text("Hello, world!").op({0x8b, 0x92});
  main.word(0x04, MAIN_I).op({0x4f, 0x01, 0x84});
  main.label("loop").word(0x00, MAIN_I).op({0x4f, 0x03, 0x34}).branch(0x5b, "end");
  main.word(0x04, MAIN_TOTAL).word(0x00, MAIN_TOTAL);
  main.word(0x00, MAIN_I).op({0x4f, 0x00}).word(0x53, MAIN_CALL_SQUARE).op({0x48, 0x84});
  main.word(0x04, MAIN_I).word(0x00, MAIN_I).op({0x4f, 0x01, 0x48, 0x84}).branch(0xbf, "loop");
  main.label("end").text("Total:").op({0x8b, 0x90}).word(0x00, MAIN_TOTAL).op({0x88, 0x92});
  main.op({0x57, 0x0a, 0x80, 0x76});

  Procedure p_main;
  p_main.name = "MAIN";
  p_main.line = 0;
  p_main.stack_size = 0x29;
  p_main.local_stack = 12;
  p_main.declarations = {{"TOTAL%", INT, MAIN_TOTAL}};
  p_main.calls = {{"SQUARE%", 1}};
  p_main.code = main.done();

  Code square;
  square.word(0x08, SQUARE_N).word(0x08, SQUARE_N).op({0x50, 0xc0});
  Procedure p_square;
  p_square.name = "SQUARE%";
  p_square.line = 13;
  p_square.stack_size = 0x14;
  p_square.local_stack = 4;
  p_square.parameters = {INT};
  p_square.code = square.done();

  Module module;
  module.path = "C:\\Documents\\hello.opl";
  module.procedures = {p_main, p_square};
  return module;
}

constexpr unsigned RECORDS_F = 0x12, RECORDS_N = 0x1a;

// The source, samples/records.opl, from its line 0:
//
//    0  DECLARE OPX SYSTEM,&1000025C,$101
//    1    SyUniqueId&: : 3
//    2  END DECLARE
//    3
//    4  PROC main:
//    5    LOCAL f,n&
//    6    ONERR fail::
//    7    CREATE "C:\birds",A,name$,count&
//    8    A.name$="kestrel"
//    9    A.count&=2
//   10    APPEND
//   11    CLOSE
//   12    f=2.5
//   13    n&=100000
//   14    PRINT f,n&
//   15    PRINT SyUniqueId&:
//   16    gUPDATE OFF
//   17    CURSOR ON
//   18    ONERR OFF
//   19    RETURN
//   20  fail::
//   21    ONERR OFF
//   22    PRINT ERR$(ERR)
//   23  ENDP
//
// As the translator writes it: field names stored upper case with their
// type suffix, the integer 2 converted for the long field, ONERR OFF as an
// ONERR to itself, a RETURN without a value in a float procedure as the
// float 0 return, and the default return after the handler's last PRINT.
// Translated with the path it records (kestren-tran -p
// 'C:\Documents\records.opl'), samples/records.opl gives samples/records.opo
// byte for byte.
Module records() {
  Code c;
  c.branch(0xb1, "fail");
  c.text("C:\\birds");
  c.op({0xa5, 0x00});
  c.w.u8(0x03).str("NAME$").u8(0x01).str("COUNT&").u8(0xff);
  c.text("NAME$").op({0x27, 0x00}).text("kestrel").op({0x87});
  c.text("COUNT&").op({0x25, 0x00}).op({0x4f, 0x02, 0x7b, 0x85});
  c.op({0x9d, 0xa1});
  c.word(0x06, RECORDS_F).op({0x2a}).w.u32(0).u32(0x40040000);
  c.op({0x86});
  c.word(0x05, RECORDS_N).op({0x29}).w.u32(100000);
  c.op({0x85});
  c.word(0x02, RECORDS_F).op({0x8a, 0x90}).word(0x01, RECORDS_N).op({0x89, 0x92});
  c.op({0xff, 0x18, 0x00}).w.u16(0x0003);
  c.op({0x89, 0x92});
  c.op({0xe3, 0x00, 0xa6, 0x01});
  c.op({0xb1, 0x00, 0x00});  // ONERR OFF: displacement 0
  c.op({0x76});
  c.label("fail").op({0xb1, 0x00, 0x00, 0x57, 0x07, 0x57, 0xc4, 0x8b, 0x92, 0x76});

  Procedure p;
  p.name = "MAIN";
  p.line = 4;
  p.stack_size = 0x1e;
  p.local_stack = 14;
  p.code = c.done();

  Module module;
  module.path = "C:\\Documents\\records.opl";
  module.opx = {{"SYSTEM", 0x1000025c, 0x0101}};
  module.procedures = {p};
  return module;
}

}  // namespace

std::vector<Sample> shipped_samples() { return {{"hello.opo", hello()}, {"records.opo", records()}}; }

Bytes shipped_file(const Sample& sample) { return kestren::write_module(sample.module.records()); }

Bytes every_kind_code() {
  return hex(
      "00 12 00"                          // stack reference: first declaration
      "08 34 00"                          // stack reference nothing is at
      "04 24 00 05 2f 00 06 37 00"        // stack references: call, parameter, global
      "20 02"                             // field, logical file letter
      "28 ff 7f"                          // word
      "29 78 56 34 12"                    // long
      "2a 00 00 00 00 00 00 f0 3f"        // float: 1.0
      "2a 00 00 00 00 00 00 f0 7f"        //        infinity
      "2a 01 00 00 00 00 00 f0 ff"        //        NaN
      "2a 00 00 00 00 00 00 00 80"        //        negative zero
      "2a ff ff ff ff ff ff ef ff"        //        most negative, 309 digits
      "2a 01 00 00 00 00 00 00 00"        //        smallest subnormal
      "2b 05 48 65 6c 6c 6f"              // string
      "2b 00"                             // empty string
      "4f 80"                             // byte
      "5b fa ff"                          // branch, backwards
      "bf 00 80"                          // branch, far back
      "67 34 12"                          // word, second form
      "a5 01 00 02 41 25 03 02 42 24 ff"  // name list
      "b4 1a ff"                          // name list, empty, letter past Z
      "a9 00 a9 01"                       // off, on
      "ab 03 00 04 00 f0 ff ff 7f"        // jump table (VECTOR: a 16-bit count)
      "ab 00 00"                          // empty jump table
      "ff 18 02 07 00"                    // OPX function
      "57 27 05"                          // extended opcode with a byte
      "ed 00 09"                          // extended opcode, other first byte
      "ff 19 01 02 03 04"                 // extended opcode with a long
      "57 00"                             // extended opcode without operand
      "57 02"                             // extension byte not in the table
      "2c"                                // opcode not in the table
      "c0");                              // RETURN
}

std::vector<Sample> structure_samples() {
  std::vector<Sample> samples;

  {
    Module m;
    m.opx = std::vector<Opx>{{"DATE", 0x10000001, 0x0100}, {"SYSTEM", 0x1000025c, 0x0102}};
    Procedure main;
    main.line = 1;
    main.parameters = {INT, LONG, FLOAT, STRING};
    main.declarations = {{"A%", INT, 0x12},
                         {"B&", LONG, 0x14},
                         {"C$", STRING, 0x18},
                         {"D%", INT | ARRAY, 0x30},
                         {"E*", FLOAT | ARRAY, 0x40}};
    main.calls = {{"SUB", 2}, {"LAST", 0}};
    main.globals = {{"G%", INT}, {"H$", STRING}, {"K&", LONG | ARRAY}};
    main.strings = {{0x18, 10}};
    main.arrays = {{0x30, 5}, {0x40, 3}};
    main.code = every_kind_code();
    Procedure sub;
    sub.name = "SUB";
    sub.line = 30;
    sub.parameters = {INT, FLOAT};
    sub.code = hex("00 14 00 02 16 00 53 00 00 c0");
    Procedure last;
    last.name = "LAST";
    last.line = 40;
    last.code = hex("c0");
    m.procedures = {main, sub, last};
    samples.push_back({"structures", m});
  }
  {
    // Second header right after the first, no OPX table, locations below the
    // declarations, bytes skipped between the tables and the code.
    Module m;
    m.second_header_first = true;
    m.path = "C:\\Documents\\A longer path to the module.opl";
    Procedure p;
    p.stack_size = 0x40;
    p.local_stack = 0x10;
    p.parameters = {STRING | ARRAY, LONG};
    p.declarations = {{"X", INT, 0x20}};
    p.calls = {{"Q", 1}};
    p.globals = {{"Y*", FLOAT}};
    p.strings = {{0x08, 255}};
    p.arrays = {{0x04, 0xffff}};
    p.gap = hex("de ad be ef");
    p.code = hex("00 16 00 00 18 00 00 1a 00 00 1c 00 5b 00 00 c0");
    Procedure q;
    q.name = "Q";
    q.parameters = {INT};
    q.code = hex("28 01 00 53 00 00 c0");
    m.procedures = {p, q};
    samples.push_back({"second_header_first", m});
  }
  {
    // An empty OPX table and an empty procedure table.
    Module m;
    m.opx = std::vector<Opx>{};
    m.path = "";
    samples.push_back({"empty", m});
  }
  return samples;
}

std::vector<std::pair<std::string, std::string>> sample_tables() {
  return {
      {"small", "00 ff Var 1\n29 ff Long 2\n2b ff Str 4\n57 27 Fn 5\nab ff Jump 11\nff 18 Opx 13\n"},
      {"first_match", "57 ff One 0\n57 27 Two 5\n57 27 Three 6\n12 34 Ext 0\n12 ff One 0\n"},
      {"odd_fields", "1ff 100 Wide 70000\n-1 -1 Neg -5\n0x2a 0XFF Hex 3\n  \t\n41 ff Last"},
      {"long_mnemonic", "00 ff ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef 1\n01 ff ABCDEFGHIJKLMNOPQRSTUVWXY 2\n"},
  };
}

}  // namespace fixture
