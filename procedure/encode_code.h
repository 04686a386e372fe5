// The operand encoder, beside the operand decoder (operand.h): instruction
// records (objfile/module.h's Instruction) written back as the bytes of a
// procedure's code. What decode_code reads from a code, encode_code writes
// again byte for byte; the code generator builds its records and writes them
// through here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "objfile/module.h"

namespace kestren {

// The bytes the operand of its kind (operand.kind) takes.
uint32_t operand_size(const Operand& operand);

// The bytes of an instruction: its opcode, its extension byte when it has
// one, and its operand.
uint32_t instruction_size(const Instruction& instruction);

// Appends the operand, as seekoplparam reads it for an instruction at code
// offset `at`: branch and jump-table targets (absolute code offsets) as
// 16-bit displacements from `at`, a float from the bits in `value`, a
// string and each name-list name as a length byte and at most 255 bytes.
void encode_operand(const Operand& operand, uint16_t at, std::vector<uint8_t>& out);

// Appends the whole instruction at its own offset.
void encode_instruction(const Instruction& instruction, std::vector<uint8_t>& out);

// The code of these instructions, in order.
std::vector<uint8_t> encode_code(std::span<const Instruction> instructions);

}  // namespace kestren
