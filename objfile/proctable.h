// The procedure table: per procedure its name, header position and line
// number, ended by a zero length byte. Each entry is a short string name (at
// least one character), the 32-bit position of the procedure's header and a
// 16-bit line number; a zero length byte where the next name would start
// ends the table.
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/consumer.h"
#include "objfile/fields.h"
#include "objfile/stream.h"

namespace kestren {

// Hands every entry of the table at `position` to the consumer, each
// followed by its procedure, decoded by `decode(stream, header position,
// consumer)`: the caller's procedure decoder (decodeoplheader for a whole
// module).
template <class Consumer, class ProcedureDecoder>
void decodeopl(InStream& stream, uint64_t position, Consumer& consumer, ProcedureDecoder decode) {
  for (;;) {
    // Decoding a procedure leaves the stream elsewhere: seek before each entry.
    stream.seek(position);
    if (getbyte(stream) == 0) return;
    stream.seek(position);
    char name[256];
    int length = getstring(stream, name);
    uint32_t start = get4byte(stream);
    uint16_t line = get2byte(stream);
    consumer.procedure_entry(std::string_view(name, static_cast<size_t>(length)), start, line);
    position += static_cast<uint64_t>(length) + 7;
    decode(stream, start, consumer);
  }
}

}  // namespace kestren
