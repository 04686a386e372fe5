// Small modules that between them use every structure of a module file
// (both header layouts, OPX table, parameters, declarations, calls, global
// references, string and array locations, gaps before the code) and every
// operand kind of the shipped opcode table, with both opcode shapes and
// opcodes the table does not list. They seed the fuzzers and are the inputs
// of the truncation and corruption sweep. Header-only, so that the tests can
// use them without another library.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "module_builder.h"

namespace samples {

struct Sample {
  std::string name;
  fixture::Bytes bytes;
};

// Code with one instruction of each operand kind of the shipped table.
inline fixture::Bytes every_kind_code() {
  return fixture::hex(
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
      "ab 03 04 00 f0 ff ff 7f"           // jump table
      "ab 00"                             // empty jump table
      "ff 18 02 07 00"                    // OPX function
      "57 27 05"                          // extended opcode with a byte
      "ed 00 09"                          // extended opcode, other first byte
      "ff 19 01 02 03 04"                 // extended opcode with a long
      "57 00"                             // extended opcode without operand
      "57 02"                             // extension byte not in the table
      "2c"                                // opcode not in the table
      "c0");                              // RETURN
}

inline std::vector<Sample> modules() {
  using namespace fixture;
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
    samples.push_back({"structures", m.build()});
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
    samples.push_back({"second_header_first", m.build()});
  }
  {
    // An empty OPX table and an empty procedure table.
    Module m;
    m.opx = std::vector<Opx>{};
    m.path = "";
    samples.push_back({"empty", m.build()});
  }
  return samples;
}

// Opcode tables for the table fuzzer: small shapes the loader must cope with.
inline std::vector<std::pair<std::string, std::string>> tables() {
  return {
      {"small", "00 ff Var 1\n29 ff Long 2\n2b ff Str 4\n57 27 Fn 5\nab ff Jump 11\nff 18 Opx 13\n"},
      {"first_match", "57 ff One 0\n57 27 Two 5\n57 27 Three 6\n12 34 Ext 0\n12 ff One 0\n"},
      {"odd_fields", "1ff 100 Wide 70000\n-1 -1 Neg -5\n0x2a 0XFF Hex 3\n  \t\n41 ff Last"},
      {"long_mnemonic", "00 ff ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef 1\n01 ff ABCDEFGHIJKLMNOPQRSTUVWXY 2\n"},
  };
}

}  // namespace samples
