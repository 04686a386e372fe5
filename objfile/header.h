// The start of a module: the first header at position 0, the second header it
// points to, the path recorded in the module and the OPX table.
//
// First header (position 0): ID 0, ID 1, ID 2, a fourth word and the
// position of the second header, five 32-bit words. Second header: ID 3
// (32-bit), translator and NdTr identifiers (16-bit each), then the
// positions of the path, the procedure table and the OPX table (32-bit).
//
// A Series 3 module (objfile/target.h) has headers of its own:
// decodeheader_series3.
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
#include "objfile/target.h"

namespace kestren {

// Whether the file starts with the Series 3 signature text, or, when it is
// shorter, with as much of it as it holds (a Series 3 module cut short:
// reading it then ends at the cut, as it would later on). Leaves the stream
// at position 0.
bool starts_as_series3(InStream& stream);

// Where a module's procedures are and how their headers read.
struct ModuleStart {
  uint32_t procedure_table = 0;
  const Target* target = nullptr;
};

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

// A Series 3 module's headers: the signature, the format version and the
// second header's position, then the second header, then the source name
// (the path of an ER5 module; it lies between the two headers).
template <class Consumer>
ModuleStart decodeheader_series3(InStream& stream, Consumer& consumer) {
  char signature[16];
  for (char& c : signature) c = static_cast<char>(getbyte(stream));
  consumer.signature(std::string_view(signature, sizeof signature));
  consumer.header_field(HeaderField::format_version, get2byte(stream));
  uint16_t second = get2byte(stream);
  consumer.header_field(HeaderField::second_header, second);
  stream.seek(second);

  consumer.header_field(HeaderField::file_length, get4byte(stream));
  uint16_t translator = get2byte(stream);
  consumer.header_field(HeaderField::translator, translator);
  consumer.header_field(HeaderField::runtime, get2byte(stream));
  ModuleStart start;
  start.procedure_table = get4byte(stream);
  consumer.header_field(HeaderField::procedure_table, start.procedure_table);
  decodepath(stream, series3_name_position, consumer);
  start.target = &target_of(Layout::series3, translator);
  return start;
}

}  // namespace kestren
