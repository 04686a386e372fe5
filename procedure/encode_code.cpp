// The operand encoder (encode_code.h).
#include "procedure/encode_code.h"

#include <string_view>

#include "procedure/operand.h"

namespace kestren {

namespace {

// The length goes into one byte, so longer text is cut to 255 bytes. Both operand_size and text()
// use this, which keeps sizes and bytes in agreement: 300 characters take 256 bytes.
size_t text_length(std::string_view text) { return text.size() < 0xFF ? text.size() : 0xFF; }

void u8(std::vector<uint8_t>& out, uint64_t v) { out.push_back(static_cast<uint8_t>(v & 0xFF)); }
// Low byte first: 0x1234 is appended as 34 12.
void u16(std::vector<uint8_t>& out, uint64_t v) {
  u8(out, v);
  u8(out, v >> 8);
}
void u32(std::vector<uint8_t>& out, uint64_t v) {
  u16(out, v);
  u16(out, v >> 16);
}
void text(std::vector<uint8_t>& out, std::string_view s) {
  size_t length = text_length(s);
  u8(out, length);
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(length));
}
// A target as the displacement from `at` that the decoder adds back.
void displacement(std::vector<uint8_t>& out, uint16_t at, int64_t target) {
  // Keeps the low 16 bits of the difference: target 4 from offset 16 is -12, written as F4 FF. The
  // decoder extends the sign, so only targets from -32768 to 32767 bytes away come back unchanged.
  u16(out, static_cast<uint64_t>(target - static_cast<int64_t>(at)));
}

}  // namespace

// Each case must match what encode_operand appends for that kind, since encode_code reserves its
// buffer from these sizes.
uint32_t operand_size(const Operand& operand) {
  switch (operand.kind) {
    case OPK_STACK_REF:
    case OPK_WORD:
    case OPK_WORD_ALT:
    case OPK_BRANCH: return 2;
    case OPK_LONG: return 4;
    case OPK_FLOAT: return 8;
    case OPK_STRING: return static_cast<uint32_t>(text_length(operand.text)) + 1;
    case OPK_BYTE:
    case OPK_ONOFF:
    case OPK_LETTER: return 1;
    case OPK_NAME_LIST: {
      uint32_t size = 2;  // the letter, and the 0xFF that ends the fields
      // A field takes a type byte, a length byte and its name: names of 2 and 4 bytes give 2 + 4 +
      // 6 = 12.
      for (const NameListField& f : operand.fields) size += 2 + static_cast<uint32_t>(text_length(f.name));
      return size;
    }
    case OPK_JUMP_TABLE:
    case OPK_JUMP_TABLE16:
      return (operand.kind == OPK_JUMP_TABLE16 ? 2u : 1u) +
             2u * static_cast<uint32_t>(operand.targets.size());
    case OPK_OPX_FUNCTION: return 3;
    default: return 0;
  }
}

uint32_t instruction_size(const Instruction& instruction) {
  // No extension is a negative value, because 0 is a possible extension byte.
  return (instruction.extension >= 0 ? 2u : 1u) + operand_size(instruction.operand);
}

void encode_operand(const Operand& operand, uint16_t at, std::vector<uint8_t>& out) {
  uint64_t value = static_cast<uint64_t>(operand.value);
  switch (operand.kind) {
    case OPK_STACK_REF:
    case OPK_WORD:
    case OPK_WORD_ALT: u16(out, value); break;
    case OPK_LONG: u32(out, value); break;
    case OPK_FLOAT:
      // The low word goes first, the order in which the decoder hands the halves to float_value.
      u32(out, value);
      u32(out, value >> 32);
      break;
    case OPK_STRING: text(out, operand.text); break;
    case OPK_BYTE:
    case OPK_ONOFF:
    case OPK_LETTER: u8(out, value); break;
    case OPK_BRANCH: displacement(out, at, operand.value); break;
    case OPK_NAME_LIST:
      u8(out, operand.letter);
      for (const NameListField& f : operand.fields) {
        u8(out, f.type);
        text(out, f.name);
      }
      // Stands where the next field's type byte would be, so no field may have type 0xFF.
      u8(out, 0xFF);
      break;
    case OPK_JUMP_TABLE:
    case OPK_JUMP_TABLE16:
      // The count's width limits the list: 255 targets with one byte, 65535 with two.
      if (operand.kind == OPK_JUMP_TABLE16)
        u16(out, operand.targets.size());
      else
        u8(out, operand.targets.size());
      // Each displacement counts from the instruction's own offset, not from the entry's place in
      // the table.
      for (int64_t target : operand.targets) displacement(out, at, target);
      break;
    case OPK_OPX_FUNCTION:
      u8(out, operand.letter);
      u16(out, value);
      break;
    default: break;
  }
}

void encode_instruction(const Instruction& instruction, std::vector<uint8_t>& out) {
  out.push_back(instruction.code);
  if (instruction.extension >= 0) out.push_back(static_cast<uint8_t>(instruction.extension));
  // Targets are measured from the recorded offset, not from out.size(), so a record that has moved
  // needs its offset updated before this call.
  encode_operand(instruction.operand, instruction.offset, out);
}

std::vector<uint8_t> encode_code(std::span<const Instruction> instructions) {
  std::vector<uint8_t> code;
  size_t size = 0;
  for (const Instruction& i : instructions) size += instruction_size(i);
  code.reserve(size);
  for (const Instruction& i : instructions) encode_instruction(i, code);
  return code;
}

}  // namespace kestren
