// One procedure's code decoded into instruction records
// (objfile/module.h's Instruction), with a loaded opcode table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "objfile/module.h"
#include "optable/optable.h"

namespace kestren {

// Decodes one procedure's code with a loaded opcode table, from its first
// byte, as the listing does. An opcode the table does not list is one byte
// (or two, for an unlisted extension byte) with entry -1. An instruction
// that the end of the bytes cuts short is the last one, marked truncated,
// with the size that was left; nothing past the end is read. Throws Error
// ("Error on parameter N") for a table entry whose operand kind is above 14.
std::vector<Instruction> decode_code(std::span<const uint8_t> code, const OpTable& table);

// The shipped opcode table (OPLCMD.TAB as built in), loaded once.
const OpTable& builtin_opcode_table();

}  // namespace kestren
