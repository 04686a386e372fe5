// File header, path and OPX table.
//
// First header (position 0): ID 0, ID 1, ID 2, a fourth word and the
// position of the second header, five 32-bit words. Second header: ID 3
// (32-bit), translator and NdTr identifiers (16-bit each), then the
// positions of the path, the procedure table and the OPX table (32-bit).
#include "objfile/header.h"

#include "objfile/fields.h"

namespace kestren {

uint32_t decodeheader(InStream& stream, ModuleConsumer& consumer) {
  consumer.header_field(HeaderField::uid1, get4byte(stream));
  consumer.header_field(HeaderField::uid2, get4byte(stream));
  consumer.header_field(HeaderField::uid3, get4byte(stream));
  consumer.header_field(HeaderField::checksum, get4byte(stream));
  uint32_t second = get4byte(stream);
  consumer.header_field(HeaderField::second_header, second);
  stream.seek(second);

  consumer.header_field(HeaderField::uid4, get4byte(stream));
  consumer.header_field(HeaderField::translator, get2byte(stream));
  consumer.header_field(HeaderField::runtime, get2byte(stream));
  uint32_t path = get4byte(stream);
  consumer.header_field(HeaderField::path_position, path);
  uint32_t procedures = get4byte(stream);
  consumer.header_field(HeaderField::procedure_table, procedures);
  uint32_t opx = get4byte(stream);
  consumer.header_field(HeaderField::opx_table, opx);

  decodepath(stream, path, consumer);
  decodeopx(stream, opx, consumer);
  return procedures;
}

void decodepath(InStream& stream, uint32_t position, ModuleConsumer& consumer) {
  char path[256];
  stream.seek(position);
  int length = getstring(stream, path);
  consumer.path(std::string_view(path, static_cast<size_t>(length)));
}

// OPX table: a 16-bit count, then per OPX its name (short string), its
// 32-bit ID and its 16-bit revision.
void decodeopx(InStream& stream, uint32_t position, ModuleConsumer& consumer) {
  if (position == 0) return;
  stream.seek(position);
  unsigned count = get2byte(stream);
  consumer.opx_count(count);
  for (unsigned i = 0; i < count; ++i) {
    char name[256];
    int length = getstring(stream, name);
    uint32_t id = get4byte(stream);
    consumer.opx_entry(std::string_view(name, static_cast<size_t>(length)), id);
    consumer.opx_revision(get2byte(stream));
  }
  consumer.opx_end();
}

}  // namespace kestren
