// What the decoding stages hand on as they read a module: one call per field
// or group of fields, in reading order, at the moment it has been read. The
// listing printer is one consumer (it writes each call's text at once, so
// that a read that fails leaves the listing exactly where it stopped); the
// records builder, which fills objfile/module.h, is another.
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/stream.h"

namespace kestren {

// The words of the two file headers, in file order (ER5 layout; a Series 3
// module has second_header, translator, runtime and procedure_table, and the
// two at the end).
enum class HeaderField : uint8_t {
  uid1,             // ID 0
  uid2,             // ID 1
  uid3,             // ID 2
  checksum,         // ????
  second_header,    // offset
  uid4,             // ID 3
  translator,       // TrslID
  runtime,          // NdTrID
  path_position,    // Offset path
  procedure_table,  // Offset Proc
  opx_table,        // Offset OPXs
  format_version,   // Series 3: the format version word
  file_length,      // Series 3: the file's length
};

// The four words that open a procedure header, in file order (a header
// without its size word, objfile/target.h, has the last three).
enum class ProcedureWord : uint8_t { code_offset, frame_size, code_length, stack_depth };

// The areas of a procedure's frame that relocation places.
enum class FrameArea : uint8_t { declarations, calls, parameters, externals };

// Names and texts are passed with all their bytes, zero bytes included; they
// live only for the call.
class ModuleConsumer {
 public:
  virtual ~ModuleConsumer() = default;

  // decodeheader, decodepath, decodeopx; decodeheader_series3, whose first
  // call is signature(): the file has the Series 3 layout.
  virtual void signature(std::string_view text) = 0;
  virtual void header_field(HeaderField field, uint32_t value) = 0;
  virtual void path(std::string_view text) = 0;
  virtual void opx_count(unsigned count) = 0;
  // An OPX entry's name and ID; its revision follows.
  virtual void opx_entry(std::string_view name, uint32_t uid) = 0;
  virtual void opx_revision(uint16_t revision) = 0;
  virtual void opx_end() = 0;

  // decodeopl: one procedure-table entry, before its procedure is decoded.
  virtual void procedure_entry(std::string_view name, uint32_t header_position, uint16_t line) = 0;

  // decodeoplheader, in this order.
  virtual void procedure_word(ProcedureWord word, uint16_t value) = 0;
  // Before the parameter count is read.
  virtual void parameters_start() = 0;
  virtual void parameter_count(unsigned count) = 0;
  // Type code of stored parameter `index` (the last parameter is stored first).
  virtual void parameter_type(unsigned index, unsigned count, uint8_t type) = 0;
  virtual void parameters_end() = 0;
  // The declaration table's byte size, then per entry its name (before its
  // type and offset are read) and the whole entry.
  virtual void declaration_table(uint16_t size) = 0;
  virtual void declaration_name(std::string_view name) = 0;
  virtual void declaration(std::string_view name, uint8_t type, uint16_t offset) = 0;
  // The call table's byte size, then per entry its name, argument count and
  // position within the call entries.
  virtual void call_table(uint16_t size) = 0;
  virtual void call(std::string_view name, uint8_t arguments, uint16_t position) = 0;
  // A global reference: its name with its slot (2 x its number, in 16 bits)
  // before its type is read, then its type.
  virtual void external_name(std::string_view name, uint16_t slot) = 0;
  virtual void external_type(uint8_t type) = 0;
  virtual void string_location(uint16_t location, uint8_t size) = 0;
  virtual void array_location(uint16_t location, uint16_t count) = 0;
  // Where a frame area starts; called only for the areas that are not
  // empty (declarations: when the declaration area's size is not 0).
  virtual void frame_start(FrameArea area, uint16_t start) = 0;
  // The procedure's code: `length` bytes at file position `position`. The
  // consumer reads it as it needs (the listing printer through the
  // instruction decoder, the records builder as bytes).
  virtual void code(InStream& stream, uint64_t position, uint16_t length) = 0;
};

}  // namespace kestren
