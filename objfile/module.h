// A module as plain records: every field the file holds, in the file's own
// terms, with nothing printed. The reader fills these in reading order; the
// source rebuilder reads them; the translator fills them and the module
// writer lays them out as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/target.h"

namespace kestren {

// The first header, at position 0: three UIDs, their checksum word and the
// position of the second header. A Series 3 module (objfile/target.h) has
// its signature, a format version and the second header's position.
struct FirstHeader {
  uint32_t uid1 = 0;            // "ID 0"
  uint32_t uid2 = 0;            // "ID 1"
  uint32_t uid3 = 0;            // "ID 2"
  uint32_t checksum = 0;        // "????": the UID checksum
  uint32_t second_header = 0;   // "offset"
  uint16_t format_version = 0;  // Series 3: "Format"
};

// The second header: the interpreter's UID, the translator's and the
// runtime's versions, and the positions of the path, the procedure table and
// the OPX table (0: no OPX table). A Series 3 module has the file's length
// and the translator, runtime and procedure table fields.
struct SecondHeader {
  uint32_t uid4 = 0;             // "ID 3"
  uint16_t translator = 0;       // "TrslID"
  uint16_t runtime = 0;          // "NdTrID"
  uint32_t path_position = 0;    // "Offset path"
  uint32_t procedure_table = 0;  // "Offset Proc"
  uint32_t opx_table = 0;        // "Offset OPXs"
  uint32_t file_length = 0;      // Series 3: "Length"
  // The word that follows the second header: the translator's debug flag, 0
  // in release modules (every module of the corpus). The listing never reads
  // it; a hand-made file may end without it (has_debug_flag false).
  uint16_t debug_flag = 0;
  bool has_debug_flag = true;
};

// One entry of the OPX table.
struct Opx {
  std::string name;
  uint32_t uid = 0;
  uint16_t version = 0;
};

// A GLOBAL declared by a procedure: name (upper case, suffix kept), type code
// (0x80 set for an array) and frame offset.
struct GlobalDeclaration {
  std::string name;
  uint8_t type = 0;
  uint16_t offset = 0;
};

// A procedure called: name and argument count.
struct CallEntry {
  std::string name;
  uint8_t arguments = 0;
};

// An external (a variable used but not declared here): name and type code.
struct ExternalReference {
  std::string name;
  uint8_t type = 0;
};

// Frame offset of a string's maximum-length byte, and that length.
struct StringFixup {
  uint16_t offset = 0;
  uint8_t length = 0;
};

// Frame offset of an array's element-count word, and that count.
struct ArrayFixup {
  uint16_t offset = 0;
  uint16_t count = 0;
};

// One procedure: its procedure-table entry, its header and its code.
struct Procedure {
  // Procedure table entry.
  std::string name;              // upper case, type suffix kept
  uint32_t header_position = 0;  // "Start"
  uint16_t line = 0;             // 0-based line of the PROC statement
  // Header words.
  uint16_t code_offset = 0;  // "Procedure offset": code at position + 2 + this
                             // (0 in a header without that word)
  uint16_t frame_size = 0;   // "Size of stack"
  uint16_t code_length = 0;  // "Procedure length"
  uint16_t stack_depth = 0;  // "Size local stack": the deepest the stack gets
  // Parameter type codes as stored: the last parameter first.
  std::vector<uint8_t> parameter_types;
  std::vector<GlobalDeclaration> globals;
  std::vector<CallEntry> calls;
  std::vector<ExternalReference> externals;
  std::vector<StringFixup> strings;
  std::vector<ArrayFixup> arrays;
  // The code bytes, code_length of them.
  std::vector<uint8_t> code;
};

struct Module {
  Layout layout = Layout::er5;
  FirstHeader first;
  SecondHeader second;
  std::string path;
  bool has_opx_table = false;  // second.opx_table != 0
  std::vector<Opx> opx;
  // In procedure-table order. An entry that names the header of an earlier
  // one (a damaged or hand-made table) holds that header's words and
  // parameter types as read, and no tables or code: those are the earlier
  // entry's.
  std::vector<Procedure> procedures;
};

// One field of a CREATE/OPEN/OPENR name list: type code and name.
struct NameListField {
  uint8_t type = 0;
  std::string name;
};

// A decoded operand: which members are set depends on the operand kind.
struct Operand {
  uint8_t kind = 0;
  // Frame offset (1), long (2), byte (5, 8), word (6, 9), branch target as
  // an absolute code offset (7), letter byte (12), OPX ordinal (13); floats
  // keep their bits here too (3).
  int64_t value = 0;
  double number = 0;                  // float (3)
  std::string text;                   // string (4)
  uint8_t letter = 0;                 // logical file (10), OPX index (13)
  std::vector<NameListField> fields;  // name list (10)
  std::vector<int64_t> targets;       // jump tables (11, 14): absolute code offsets
};

// One instruction of a procedure's code.
struct Instruction {
  uint16_t offset = 0;  // code offset of the opcode byte
  uint32_t size = 0;    // bytes in all, opcode and selector included
  uint8_t code = 0;
  int16_t extension = -1;  // the selector byte of a two-byte opcode, else -1
  int32_t entry = -1;      // index of the opcode table entry; -1: unknown (???)
  Operand operand;
  // The code ended inside this instruction: `size` is what was left of it,
  // and the operand holds what could be read.
  bool truncated = false;
};

}  // namespace kestren
