// Procedure table walk. Each entry is a short string name (at least one
// character), the 32-bit position of the procedure's header and a 16-bit line
// number; a zero length byte where the next name would start ends the table.
#include "objfile/proctable.h"

#include "objfile/fields.h"
#include "output/listing.h"
// The one call upward: each entry's header goes on to the procedure decoder,
// the next stage of the pipeline.
#include "procedure/procheader.h"

void decodeopl(InStream& stream, uint64_t position) {
  for (;;) {
    // Decoding a procedure leaves the stream elsewhere: seek before each entry.
    stream.seek(position);
    if (getbyte(stream) == 0) return;
    stream.seek(position);
    char name[256];
    int length = getstring(stream, name);
    uint32_t start = get4byte(stream);
    uint16_t line = get2byte(stream);
    out.put("Procedure name   : '");
    out.put(name);
    out.put("' , Start : ");
    out.hex(start, 8);
    out.put(" , line number : ");
    out.dec(line);
    out.ch('\n');
    position += static_cast<uint64_t>(length) + 7;
    decodeoplheader(stream, start);
  }
}
