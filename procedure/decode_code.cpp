// The instruction records of one procedure's code (see decode_code.h).
#include "procedure/decode_code.h"

#include <cstring>

#include "objfile/stream.h"
#include "output/error.h"
#include "procedure/instruction.h"

namespace kestren {

namespace {

// Fills instruction records from the instruction decoder's calls.
class InstructionCollector {
 public:
  std::vector<Instruction> instructions;
  Instruction current;
  // True from instruction_start until instruction_end, so decode_code can tell an error raised
  // inside an instruction from one raised outside it.
  bool open = false;
  // Set when the entry's operand kind is above OPK_JUMP_TABLE16: an error that follows is then the
  // table's and not a cut in the code.
  bool bad_kind = false;

  void instruction_start(uint16_t offset) {
    // instruction_end moved the previous record out, so a new one must replace it before any field
    // is set.
    current = Instruction{};
    current.offset = offset;
    open = true;
    extended_opcode = false;
  }
  void instruction_end(uint64_t size) {
    current.size = static_cast<uint32_t>(size);
    instructions.push_back(std::move(current));
    open = false;
  }
  void unknown_opcode(uint8_t code) { current.code = code; }
  void extended(uint8_t code) {
    current.code = code;
    extended_opcode = true;
  }
  void unknown_extension(uint8_t, uint8_t extension) { current.extension = extension; }
  void opcode(const INSTR& entry, int32_t index) {
    current.code = static_cast<uint8_t>(entry.code);
    // A one-byte opcode's entry has codeext 0xFF, which is no extension; copying it would make
    // encode_instruction write an extra byte.
    if (extended_opcode) current.extension = static_cast<int16_t>(entry.codeext);
    current.entry = index;
    current.operand.kind = static_cast<uint8_t>(entry.param & 0xFF);
    bad_kind = current.operand.kind > OPK_JUMP_TABLE16;
  }
  void operand_none() {}
  void stack_ref(uint16_t value) { current.operand.value = value; }
  void long_value(uint32_t value) { current.operand.value = value; }
  void float_value(uint32_t low, uint32_t high) {
    uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
    current.operand.value = static_cast<int64_t>(bits);
    // `value` keeps the exact bits, which encode_operand writes back, and `number` is the same
    // bits seen as a double.
    std::memcpy(&current.operand.number, &bits, sizeof bits);
  }
  void string_value(std::string_view text) { current.operand.text = text; }
  void byte_value(uint8_t value) { current.operand.value = value; }
  void word_value(uint16_t value) { current.operand.value = value; }
  void branch(uint16_t at, uint16_t displacement) { current.operand.value = target(at, displacement); }
  void on_off(uint8_t value) { current.operand.value = value; }
  void name_list_letter(uint8_t value) { current.operand.letter = value; }
  void name_list_field(uint8_t type, std::string_view name) {
    current.operand.fields.push_back({type, std::string(name)});
  }
  void name_list_end() {}
  void jump_count(unsigned) {}
  void jump_entry() {}
  void jump_target(uint16_t at, uint16_t displacement) {
    current.operand.targets.push_back(target(at, displacement));
  }
  void letter(uint8_t value) { current.operand.value = value; }
  // The OPX number shares `letter` with the name list's letter, leaving `value` for the function;
  // encode_operand reads them back from there.
  void opx_number(uint8_t number) { current.operand.letter = number; }
  void opx_function(uint16_t function) { current.operand.value = function; }

 private:
  static int64_t target(uint16_t at, uint16_t displacement) {
    // The displacement is signed and the sum is 64 bits wide, so a target may fall below 0: from
    // 4, 0xFFF0 is -16 and gives -12.
    return static_cast<int64_t>(at) + static_cast<int16_t>(displacement);
  }
  bool extended_opcode = false;
};

}  // namespace

std::vector<Instruction> decode_code(std::span<const uint8_t> code, const OpTable& table) {
  InStream stream;
  stream.open_memory(code.data(), code.size(), "code");
  InstructionCollector collector;
  // Instructions take two to three bytes on average: room for most
  // procedures' code at once, without reserving more than it needs.
  collector.instructions.reserve(code.size() / 3 + 4);
  // A code length in 16 bits, as a header gives it.
  uint16_t length = static_cast<uint16_t>(code.size() < 0xFFFF ? code.size() : 0xFFFF);
  try {
    decodeoplsrc(stream, 0, length, table, collector);
  } catch (const Error&) {
    // Only an instruction that was begun and has a known operand kind can become a truncated
    // record; other errors go on to the caller.
    if (!collector.open || collector.bad_kind) throw;
    collector.current.truncated = true;
    // Counts from the opcode byte to the end of the code: an instruction at offset 8 of 10 bytes
    // gets size 2.
    collector.current.size = static_cast<uint32_t>(code.size() - collector.current.offset);
    collector.instructions.push_back(std::move(collector.current));
  }
  // The vector is a member of a local object, so without std::move the return would copy it.
  return std::move(collector.instructions);
}

const OpTable& builtin_opcode_table() { return OpTable::builtin(); }

}  // namespace kestren
