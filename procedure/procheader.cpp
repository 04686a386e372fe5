// Procedure header decoding and frame relocation.
//
// Header layout: four 16-bit words (code offset from the end of the first
// word, stack size, code length, local stack size), the parameter count and
// one type code per parameter (last parameter first), the declaration table
// (16-bit byte size, then per global a name, a type code and its 16-bit stack
// offset), the call table (16-bit byte size, then per call a name and a
// parameter count), the global references (name and type code, ended by a
// zero length byte), then string and array locations, each list ended by a
// 16-bit 0.
//
// Frame layout assumed by the relocation: the declaration area at 0x12, then
// the call entries, then one 2-byte slot per parameter (first parameter
// first), then one 2-byte slot per referenced global.
#include "procedure/procheader.h"

#include <string>

#include "objfile/fields.h"
#include "output/listing.h"
#include "procedure/instruction.h"
#include "procedure/reftable.h"

namespace {

void put_header_word(const char* label, uint16_t value) {
  out.put(label);
  out.hex(value, 4);
  out.ch('\n');
}

// Byte count still to read in a sized table; an entry that reaches or passes
// the end of the count ends the table, so the count never wraps.
void consume(unsigned& remaining, unsigned entry_size) {
  remaining = entry_size >= remaining ? 0 : remaining - entry_size;
}

// String or array locations: a 16-bit location (0 ends the list), then a
// string's size byte or an array's 16-bit element count. A location below the
// declaration area's size shrinks it.
void decode_locations(InStream& stream, const char* label, const char* count_label, bool wide_count,
                      uint16_t& start_decl) {
  for (uint16_t location; (location = get2byte(stream)) != 0;) {
    unsigned count = wide_count ? get2byte(stream) : getbyte(stream);
    out.put(label);
    out.hex(location, 4);
    out.put(count_label);
    out.dec(count);
    out.ch('\n');
    if (location < start_decl) start_decl = location;
  }
}

}  // namespace

void decodeoplheader(InStream& stream, uint64_t position) {
  char name[256];
  char type[8];
  clear_refs();
  stream.seek(position);

  uint16_t code_offset = get2byte(stream);
  put_header_word("Procedure offset : ", code_offset);
  put_header_word("Size of stack    : ", get2byte(stream));
  uint16_t code_length = get2byte(stream);
  put_header_word("Procedure length : ", code_length);
  put_header_word("Size local stack : ", get2byte(stream));

  // The type codes are stored last parameter first and printed as stored;
  // the frame slots run first parameter first, so slot i (at 2 * i) takes
  // the type of byte p - 1 - i. The labels are made once every code has been
  // read, so a bad code still ends the run with only the line printed so far.
  out.put("Parameters : ");
  unsigned parameters = getbyte(stream);
  char parameter_types[256][8];
  for (unsigned i = 0; i < parameters; ++i) {
    gettype(stream, parameter_types[i]);
    out.put(parameter_types[i]);
    out.ch(i + 1 < parameters ? ',' : ' ');
  }
  out.ch('\n');
  for (unsigned i = 0; i < parameters; ++i) {
    add_ref(REF_PARAMETER | (2 * i), {"Parameter ", std::to_string(i), " Type ", parameter_types[parameters - 1 - i]});
  }
  uint16_t lg_param = static_cast<uint16_t>(2 * parameters);

  unsigned remaining = get2byte(stream);
  put_header_word("Global Declaration Table : ", static_cast<uint16_t>(remaining));
  uint16_t start_decl = static_cast<uint16_t>(remaining);
  while (remaining != 0) {
    int length = getstring(stream, name);
    out.put("Global declarat. : '");
    out.put(name);
    out.ch('\'');
    gettype(stream, type);
    uint16_t offset = get2byte(stream);
    out.put(type);
    out.put(" , offset : ");
    out.hex(offset, 4);
    out.ch('\n');
    if (offset < start_decl) start_decl = offset;
    add_ref(REF_DECLARATION | offset, {"Global decl. : ", name});
    consume(remaining, static_cast<unsigned>(length) + 4);
  }

  remaining = get2byte(stream);
  put_header_word("Procedure call Table : ", static_cast<uint16_t>(remaining));
  uint16_t lg_call = 0;
  while (remaining != 0) {
    int length = getstring(stream, name);
    unsigned count = getbyte(stream);
    out.put("Procedure call   : '");
    out.put(name);
    out.put("' , parameters : ");
    out.dec(count);
    out.ch('\n');
    add_ref(REF_CALL | lg_call, {"Procedure call : ", name, " (", std::to_string(count), " parameters)"});
    lg_call = static_cast<uint16_t>(lg_call + length + 2);
    consume(remaining, static_cast<unsigned>(length) + 2);
  }

  uint16_t lg_globl = 0;
  while (getstring(stream, name) != 0) {
    out.put("Global reference : '");
    out.put(name);
    out.put("' , type : ");
    add_ref(REF_GLOBAL_REF | lg_globl, {"Global reference to : ", name});
    lg_globl = static_cast<uint16_t>(lg_globl + 2);
    gettype(stream, type);
    out.put(type);
    out.ch('\n');
  }

  decode_locations(stream, "String location  : '", "' , size : ", false, start_decl);
  decode_locations(stream, "Array location   : '", "' , elements : ", true, start_decl);

  if (start_decl != 0) {
    put_header_word("Start Declaration : ", DECL_AREA_START);
    maj_ref(REF_DECLARATION, DECL_AREA_START);
  }
  uint16_t start = static_cast<uint16_t>(DECL_AREA_START + start_decl);
  if (lg_call != 0) {
    put_header_word("Start Calls       : ", start);
    maj_ref(REF_CALL, start);
  }
  start = static_cast<uint16_t>(start + lg_call);
  if (lg_param != 0) {
    put_header_word("Start Parameters  : ", start);
    maj_ref(REF_PARAMETER, start);
  }
  start = static_cast<uint16_t>(start + lg_param);
  if (lg_globl != 0) {
    put_header_word("Start Global ref. : ", start);
    maj_ref(REF_GLOBAL_REF, start);
  }

  out.ch('\n');
  decodeoplsrc(stream, position + 2 + code_offset, code_length);
  out.ch('\n');
}
