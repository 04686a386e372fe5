// The instruction decoder: walks one procedure's code and writes one line per
// instruction, with one- and two-byte opcodes looked up in the opcode table.
#pragma once

#include <cstdint>

#include "objfile/stream.h"

// Disassembles `length` bytes of code that start at `position` in the file.
void decodeoplsrc(InStream& stream, uint64_t position, uint16_t length);

// Decodes one instruction whose first byte `code1` has just been read;
// `current` is that byte's offset in the code. Returns the instruction's size.
uint64_t seekoplcode(InStream& stream, uint8_t code1, uint16_t current);
