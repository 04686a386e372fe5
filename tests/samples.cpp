// Sample modules: small but real QCode, written out instruction by
// instruction with the opcodes of the shipped table.
#include "samples.h"

#include <map>
#include <stdexcept>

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

// PROC main:  GLOBAL total%  LOCAL i%
//   PRINT "Hello, world!"
//   i% = 1
//   WHILE i% <= 3 : total% = total% + square%:(i%) : i% = i% + 1 : ENDWH
//   PRINT "Total:", total%
//   GET
// ENDP
// PROC square%:(n%)  RETURN n% * n%  ENDP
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
  p_main.line = 1;
  p_main.stack_size = 0x31;
  p_main.local_stack = 2;
  p_main.declarations = {{"TOTAL%", INT, MAIN_TOTAL}};
  p_main.calls = {{"SQUARE%", 1}};
  p_main.code = main.done();

  Code square;
  square.word(0x08, SQUARE_N).word(0x08, SQUARE_N).op({0x50, 0xc0, 0x74});
  Procedure p_square;
  p_square.name = "SQUARE%";
  p_square.line = 12;
  p_square.stack_size = 0x1a;
  p_square.parameters = {INT};
  p_square.code = square.done();

  Module module;
  module.path = "C:\\Documents\\hello.opl";
  module.procedures = {p_main, p_square};
  return module;
}

constexpr unsigned RECORDS_F = 0x14, RECORDS_N = 0x1c;

// PROC main:  LOCAL f, n&
//   ONERR fail::
//   CREATE "C:\birds", A, name$, count&
//   A.name$ = "kestrel" : A.count& = 2 : APPEND : CLOSE
//   f = 2.5 : n& = 100000
//   PRINT f, n&
//   PRINT SyUniqueId&:  (an OPX procedure)
//   gUPDATE OFF : CURSOR ON
//   ONERR OFF
//   RETURN
// fail:: PRINT ERR$(ERR)
// ENDP
Module records() {
  Code c;
  c.branch(0xb1, "fail");
  c.text("C:\\birds");
  c.op({0xa5, 0x00});
  c.w.u8(0x03).str("name$").u8(0x01).str("count&").u8(0xff);
  c.text("name").op({0x27, 0x00}).text("kestrel").op({0x87});
  c.text("count").op({0x25, 0x00}).op({0x5f, 0x02, 0x85});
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
  c.label("fail").op({0x57, 0x07, 0x57, 0xc4, 0x8b, 0x92, 0x76});

  Procedure p;
  p.name = "MAIN";
  p.line = 1;
  p.stack_size = 0x2c;
  p.local_stack = 12;
  p.code = c.done();

  Module module;
  module.path = "C:\\Documents\\records.opl";
  module.opx = {{"SYSTEM", 0x1000025c, 0x0101}};
  module.procedures = {p};
  return module;
}

}  // namespace

std::vector<Sample> samples() { return {{"hello.opo", hello()}, {"records.opo", records()}}; }

}  // namespace fixture
