// Module builder: writes .opo module files from a readable description
// (headers, path, OPX table, procedure table, procedures and code bytes), in
// the ER5 layout or the Series 3 one (objfile/target.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objfile/module.h"
#include "objfile/target.h"
#include "objfile/uids.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

// "2b 05 48 65" -> bytes; spaces and line breaks between bytes are optional.
Bytes hex(std::string_view text);

// Little-endian byte writer.
struct Writer {
  Bytes data;
  Writer& u8(unsigned value);
  Writer& u16(unsigned value);
  Writer& u32(uint32_t value);
  Writer& str(std::string_view text);  // short string: length byte + text
  Writer& raw(const Bytes& bytes);
  size_t size() const { return data.size(); }
  void patch32(size_t position, uint32_t value);
};

// Type codes.
constexpr uint8_t INT = 0, LONG = 1, FLOAT = 2, STRING = 3, ARRAY = 0x80;

struct Procedure {
  std::string name = "MAIN";
  uint16_t line = 0;
  uint16_t stack_size = 0x20;
  uint16_t local_stack = 0;
  std::vector<uint8_t> parameters;  // one type code each
  struct Declaration {
    std::string name;
    uint8_t type;
    uint16_t offset;
  };
  std::vector<Declaration> declarations;
  struct Call {
    std::string name;
    uint8_t parameters;
  };
  std::vector<Call> calls;
  struct GlobalRef {
    std::string name;
    uint8_t type;
  };
  std::vector<GlobalRef> globals;
  std::vector<std::pair<uint16_t, uint8_t>> strings;  // location, size
  std::vector<std::pair<uint16_t, uint16_t>> arrays;  // location, elements
  Bytes code;
  // Overrides for damaged headers: table byte sizes and code length as
  // written, instead of the ones the entries add up to.
  std::optional<uint16_t> declaration_size, call_size, code_length;
  // Where the code starts, counted from the end of the first header word,
  // instead of right after the tables.
  std::optional<uint16_t> code_offset;
  // Bytes between the header tables and the code (the code offset skips them).
  Bytes gap;

  // The header with its tables, followed by the code; without its first
  // word when `size_word` is false (a Series 3 0x110F header).
  Bytes bytes(bool size_word = true) const;
};

struct Opx {
  std::string name;
  uint32_t id;
  uint16_t revision;
};

struct Module {
  // Series 3: the signature, format version, second header and the path as
  // the source name; the translator decides the procedure headers' form
  // (0x110F: no size word), and the IDs and OPX table are not written.
  bool series3 = false;
  uint16_t format_version = 1;
  uint32_t id0 = kestren::kUidObject, id1 = kestren::kUidOpo, id2 = kestren::kUidOpl, word3 = 0x6639bce7;
  uint32_t id3 = kestren::kUidOpl;
  uint16_t translator = kestren::er5_target.translator, ndtr = kestren::er5_target.translator;
  std::string path = "C:\\Module.opl";
  std::optional<std::vector<Opx>> opx;
  std::vector<Procedure> procedures;
  // Place the second header right after the first instead of at the end.
  bool second_header_first = false;

  // Layout: first header, [second header], path, procedures, procedure
  // table, OPX table, [second header]. Series 3: first header, path, second
  // header, procedures, procedure table.
  Bytes build() const;

  // The description as module records, for kestren::write_module, which
  // lays them out as the ER5 translator does: the same bytes as build()
  // followed by the debug flag word 0 (has_debug_flag false leaves it out).
  // The layout knobs (second_header_first, gap, code_offset and the size
  // overrides) have no records: a description that sets one throws
  // std::logic_error.
  kestren::Module records() const;
};

}  // namespace fixture
