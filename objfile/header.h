// The start of a module: the first header at position 0, the second header it
// points to, the path recorded in the module and the OPX table.
//
// First header (position 0): ID 0, ID 1, ID 2, a fourth word and the
// position of the second header, five 32-bit words. Second header: ID 3
// (32-bit), translator and NdTr identifiers (16-bit each), then the
// positions of the path, the procedure table and the OPX table (32-bit).
//
// The stages are templates over their consumer (a ModuleConsumer,
// objfile/consumer.h, or a final class of that interface, whose calls are
// then direct).
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/consumer.h"
#include "objfile/fields.h"
#include "objfile/stream.h"

namespace kestren {

template <class Consumer>
void decodepath(InStream& stream, uint32_t position, Consumer& consumer);
// Position 0 means the module has no OPX table.
template <class Consumer>
void decodeopx(InStream& stream, uint32_t position, Consumer& consumer);

// Reads both headers, the path and the OPX table into the consumer; returns
// the position of the procedure table.
template <class Consumer>
uint32_t decodeheader(InStream& stream, Consumer& consumer) {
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

template <class Consumer>
void decodepath(InStream& stream, uint32_t position, Consumer& consumer) {
  char path[256];
  stream.seek(position);
  int length = getstring(stream, path);
  consumer.path(std::string_view(path, static_cast<size_t>(length)));
}

// OPX table: a 16-bit count, then per OPX its name (short string), its
// 32-bit ID and its 16-bit revision.
template <class Consumer>
void decodeopx(InStream& stream, uint32_t position, Consumer& consumer) {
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
