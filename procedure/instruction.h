// The instruction decoder: walks one procedure's code and hands each
// instruction to a consumer, with one- and two-byte opcodes looked up in the
// opcode table. An opcode is one byte when the first table entry for it has
// codeext 0xFF; otherwise the next byte is an extension byte that selects the
// entry, and the operand follows that.
#pragma once

#include <cstdint>

#include "objfile/fields.h"
#include "optable/optable.h"
#include "procedure/operand.h"

namespace kestren {

// Decodes one instruction whose first byte `code1` has just been read;
// `current` is that byte's offset in the code. Returns the instruction's
// size. Besides the operand members (procedure/operand.h) the consumer has:
//   unknown_opcode(code1)              a byte the table does not list;
//   extended(code1)                    before the extension byte is read;
//   unknown_extension(code1, code2)    an extension the table does not list;
//   opcode(entry, index)               the entry found, before its operand.
template <class Consumer>
uint64_t seekoplcode(InStream& stream, const OpTable& table, uint8_t code1, uint16_t current,
                     Consumer& consumer) {
  int32_t found = table.first_entry(code1);
  if (found < 0) {
    consumer.unknown_opcode(code1);
    return 1;
  }
  uint64_t size = 1;
  if (table[static_cast<size_t>(found)].codeext != 0xFF) {
    consumer.extended(code1);
    uint8_t code2 = getbyte(stream);
    found = table.first_extended_entry(code1, code2);
    if (found < 0) {
      consumer.unknown_extension(code1, code2);
      return 2;
    }
    size = 2;
  }
  const INSTR& entry = table[static_cast<size_t>(found)];
  consumer.opcode(entry, found);
  return size + seekoplparam(stream, static_cast<uint8_t>(entry.param & 0xFF), current, consumer);
}

// Decodes `length` bytes of code that start at `position` in the stream:
// instruction_start(offset) before each opcode byte is read, then
// seekoplcode, then instruction_end(size).
template <class Consumer>
void decodeoplsrc(InStream& stream, uint64_t position, uint16_t length, const OpTable& table,
                  Consumer& consumer) {
  stream.seek(position);
  // Wider than any code offset: an instruction that runs past the length, or
  // past 65535, ends the loop instead of wrapping the offset.
  uint64_t done = 0;
  while (done < length) {
    consumer.instruction_start(static_cast<uint16_t>(done));
    uint8_t code1 = getbyte(stream);
    uint64_t size = seekoplcode(stream, table, code1, static_cast<uint16_t>(done), consumer);
    consumer.instruction_end(size);
    done += size;
  }
}

}  // namespace kestren
