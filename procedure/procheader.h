// One procedure: its header, its parameter, declaration, call and global
// reference tables, its string and array locations, and its code.
//
// Header layout: four 16-bit words (code offset from the end of the first
// word, stack size, code length, local stack size), the parameter count and
// one type code per parameter (last parameter first), the declaration table
// (16-bit byte size, then per global a name, a type code and its 16-bit stack
// offset), the call table (16-bit byte size, then per call a name and a
// parameter count), the global references (name and type code, ended by a
// zero length byte), then string and array locations, each list ended by a
// 16-bit 0. A header without its first word (objfile/target.h) is followed
// by its code at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/consumer.h"
#include "objfile/fields.h"
#include "objfile/stream.h"

namespace kestren {

// Stack offset at which the frame's declaration area begins.
constexpr uint16_t DECL_AREA_START = 0x12;

// The sizes from which the frame areas are placed: the declaration area's
// size (the smallest of the declaration table's byte size, the declared
// offsets and the string and array locations), and the bytes of the call
// entries, of the parameter slots and of the global-reference slots.
struct FrameSizes {
  uint16_t start_decl = 0;
  uint16_t lg_call = 0;
  uint16_t lg_param = 0;
  uint16_t lg_globl = 0;
};

// Reports where the areas that are not empty start. Frame layout: the
// declaration area at DECL_AREA_START, then the call entries, then one
// 2-byte slot per parameter (first parameter first), then one 2-byte slot
// per referenced global; sums in 16 bits.
template <class Consumer>
void report_frame(const FrameSizes& sizes, Consumer& consumer) {
  if (sizes.start_decl != 0) consumer.frame_start(FrameArea::declarations, DECL_AREA_START);
  uint16_t start = static_cast<uint16_t>(DECL_AREA_START + sizes.start_decl);
  if (sizes.lg_call != 0) consumer.frame_start(FrameArea::calls, start);
  start = static_cast<uint16_t>(start + sizes.lg_call);
  if (sizes.lg_param != 0) consumer.frame_start(FrameArea::parameters, start);
  start = static_cast<uint16_t>(start + sizes.lg_param);
  if (sizes.lg_globl != 0) consumer.frame_start(FrameArea::externals, start);
}

namespace procheader_detail {

// Byte count still to read in a sized table; an entry that reaches or passes
// the end of the count ends the table, so the count never wraps.
inline void consume(unsigned& remaining, unsigned entry_size) {
  remaining = entry_size >= remaining ? 0 : remaining - entry_size;
}

inline std::string_view text(const char* buffer, int length) { return {buffer, static_cast<size_t>(length)}; }

}  // namespace procheader_detail

// Decodes the procedure whose header is at `position` into the consumer,
// ending with its code. `size_word`: the header opens with the code offset
// word.
template <class Consumer>
void decodeoplheader(InStream& stream, uint64_t position, Consumer& consumer, bool size_word = true) {
  char name[256];
  FrameSizes sizes;
  stream.seek(position);

  uint16_t code_offset = 0;
  if (size_word) {
    code_offset = get2byte(stream);
    consumer.procedure_word(ProcedureWord::code_offset, code_offset);
  }
  consumer.procedure_word(ProcedureWord::frame_size, get2byte(stream));
  uint16_t code_length = get2byte(stream);
  consumer.procedure_word(ProcedureWord::code_length, code_length);
  consumer.procedure_word(ProcedureWord::stack_depth, get2byte(stream));

  consumer.parameters_start();
  unsigned parameters = getbyte(stream);
  consumer.parameter_count(parameters);
  for (unsigned i = 0; i < parameters; ++i) consumer.parameter_type(i, parameters, gettype(stream));
  consumer.parameters_end();
  sizes.lg_param = static_cast<uint16_t>(2 * parameters);

  unsigned remaining = get2byte(stream);
  consumer.declaration_table(static_cast<uint16_t>(remaining));
  sizes.start_decl = static_cast<uint16_t>(remaining);
  while (remaining != 0) {
    int length = getstring(stream, name);
    consumer.declaration_name(procheader_detail::text(name, length));
    uint8_t type = gettype(stream);
    uint16_t offset = get2byte(stream);
    if (offset < sizes.start_decl) sizes.start_decl = offset;
    consumer.declaration(procheader_detail::text(name, length), type, offset);
    procheader_detail::consume(remaining, static_cast<unsigned>(length) + 4);
  }

  remaining = get2byte(stream);
  consumer.call_table(static_cast<uint16_t>(remaining));
  while (remaining != 0) {
    int length = getstring(stream, name);
    uint8_t count = getbyte(stream);
    consumer.call(procheader_detail::text(name, length), count, sizes.lg_call);
    sizes.lg_call = static_cast<uint16_t>(sizes.lg_call + length + 2);
    procheader_detail::consume(remaining, static_cast<unsigned>(length) + 2);
  }

  for (int length; (length = getstring(stream, name)) != 0;) {
    consumer.external_name(procheader_detail::text(name, length), sizes.lg_globl);
    sizes.lg_globl = static_cast<uint16_t>(sizes.lg_globl + 2);
    consumer.external_type(gettype(stream));
  }

  // String and array locations: a 16-bit location (0 ends the list), then a
  // string's size byte or an array's 16-bit element count. A location below
  // the declaration area's size shrinks it.
  for (uint16_t location; (location = get2byte(stream)) != 0;) {
    consumer.string_location(location, getbyte(stream));
    if (location < sizes.start_decl) sizes.start_decl = location;
  }
  for (uint16_t location; (location = get2byte(stream)) != 0;) {
    consumer.array_location(location, get2byte(stream));
    if (location < sizes.start_decl) sizes.start_decl = location;
  }

  report_frame(sizes, consumer);
  consumer.code(stream, size_word ? position + 2 + code_offset : stream.tell(), code_length);
}

}  // namespace kestren
