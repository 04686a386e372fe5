// Instruction decoding. An opcode is one byte when the first table entry for
// it has codeext 0xFF; otherwise the next byte is an extension byte that
// selects the entry, and the operand follows that.
#include "procedure/instruction.h"

#include "objfile/fields.h"
#include "output/listing.h"
#include "optable/optable.h"
#include "procedure/operand.h"

void decodeoplsrc(InStream& stream, uint64_t position, uint16_t length) {
  stream.seek(position);
  // Wider than any code offset: an instruction that runs past the length, or
  // past 65535, ends the loop instead of wrapping the offset.
  uint64_t done = 0;
  while (done < length) {
    out.dec(static_cast<int64_t>(done), 5);
    out.put(" -> ", 4);
    uint8_t code1 = getbyte(stream);
    done += seekoplcode(stream, code1, static_cast<uint16_t>(done));
  }
}

uint64_t seekoplcode(InStream& stream, uint8_t code1, uint16_t current) {
  int32_t found = first_entry(code1);
  if (found < 0) {
    out.put("??? ");
    out.hex(code1, 0);
    out.ch('\n');
    return 1;
  }
  const INSTR* entry = &opltable[found];
  uint64_t size = 1;
  if (entry->codeext != 0xFF) {
    out.put("Ext:", 4);
    uint8_t code2 = getbyte(stream);
    found = first_extended_entry(code1, code2);
    if (found < 0) {
      out.put("??? ");
      out.hex(code1, 0);
      out.ch('-');
      out.hex(code2, 0);
      out.ch('\n');
      return 2;
    }
    entry = &opltable[found];
    size = 2;
  }
  out.put_field(entry->mnemonic, entry->length);
  out.ch(' ');
  return size + seekoplparam(stream, static_cast<uint8_t>(entry->param & 0xFF), current);
}
