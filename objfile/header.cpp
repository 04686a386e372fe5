// File header, path and OPX table.
//
// First header (position 0): ID 0, ID 1, ID 2, a fourth word and the
// position of the second header, five 32-bit words. Second header: ID 3
// (32-bit), translator and NdTr identifiers (16-bit each), then the
// positions of the path, the procedure table and the OPX table (32-bit).
#include "objfile/header.h"

#include "objfile/fields.h"
#include "output/listing.h"

namespace {

void put_word_line(const char* label, uint32_t value) {
  out.put(label);
  out.hex(value, 8);
  out.ch('\n');
}

}  // namespace

uint32_t decodeheader(InStream& stream) {
  put_word_line("ID 0   : ", get4byte(stream));
  put_word_line("ID 1   : ", get4byte(stream));
  put_word_line("ID 2   : ", get4byte(stream));
  put_word_line("????   : ", get4byte(stream));
  uint32_t second = get4byte(stream);
  put_word_line("offset : ", second);
  stream.seek(second);

  put_word_line("ID 3   : ", get4byte(stream));
  put_word_line("TrslID : ", get2byte(stream));
  put_word_line("NdTrID : ", get2byte(stream));
  out.ch('\n');

  uint32_t path = get4byte(stream);
  out.put("Offset path : ");
  out.hex(path, 0);
  out.ch('\n');
  uint32_t procedures = get4byte(stream);
  out.put("Offset Proc : ");
  out.hex(procedures, 0);
  out.ch('\n');
  uint32_t opx = get4byte(stream);
  out.put("Offset OPXs : ");
  out.hex(opx, 0);
  out.put("\n\n");

  decodepath(stream, path);
  decodeopx(stream, opx);
  return procedures;
}

void decodepath(InStream& stream, uint32_t position) {
  char path[256];
  stream.seek(position);
  getstring(stream, path);
  out.put("Path : '");
  out.put(path);
  out.put("'\n\n");
}

// OPX table: a 16-bit count, then per OPX its name (short string), its
// 32-bit ID and its 16-bit revision.
void decodeopx(InStream& stream, uint32_t position) {
  if (position == 0) return;
  stream.seek(position);
  unsigned count = get2byte(stream);
  out.dec(count);
  out.put(" OPX names\n");
  for (unsigned i = 0; i < count; ++i) {
    char name[256];
    getstring(stream, name);
    uint32_t id = get4byte(stream);
    out.put("OPX : '");
    out.put(name);
    out.put("' , ID : ");
    out.hex(id, 8);
    out.put(" ,Rev. : ");
    out.hex(get2byte(stream), 4);
    out.ch('\n');
  }
  out.ch('\n');
}
