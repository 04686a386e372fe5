// Procedure table walk. Each entry is a short string name (at least one
// character), the 32-bit position of the procedure's header and a 16-bit line
// number; a zero length byte where the next name would start ends the table.
#include "objfile/proctable.h"

#include "objfile/fields.h"

namespace kestren {

void decodeopl(InStream& stream, uint64_t position, ModuleConsumer& consumer, ProcedureDecoder decode) {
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
