// The listing printer: the consumer that writes the listing. Each call
// writes its text at once, so a run that stops at a failed read leaves the
// listing exactly where the read was: in the middle of a line when the read
// was.
#pragma once

#include <cstdint>
#include <string_view>

#include "objfile/consumer.h"
#include "optable/optable.h"
#include "output/listing.h"
#include "procedure/reftable.h"

namespace kestren {

// The listing is a member, not a pointer: every write finds its buffer at a
// fixed offset from the printer (about 15% of the time on headers against a
// listing reached through a pointer).
class ListingPrinter : public ModuleConsumer {
 public:
  // The printer holds the listing's buffer (64 KiB): keep it off the stack,
  // where a run that runs out of memory needs room to unwind.
  ListingPrinter(Sink& sink, const OpTable& table) : out(sink), table(table) {}

  // What has been listed and not yet handed to the sink is there.
  Listing& listing() { return out; }
  // The reference table: the header's calls fill it, the code's operands
  // are looked up in it; a printer of the code alone is handed the one its
  // header's printer filled.
  RefTable& refs() { return refs_; }

  // Lists a whole module from its first byte on (decode_module, compiled
  // here with the printer's calls at hand).
  void list(InStream& stream);

  void signature(std::string_view text) final;
  void header_field(HeaderField field, uint32_t value) final;
  void path(std::string_view text) final;
  void opx_count(unsigned count) final;
  void opx_entry(std::string_view name, uint32_t uid) final;
  void opx_revision(uint16_t revision) final;
  void opx_end() final;
  void procedure_entry(std::string_view name, uint32_t header_position, uint16_t line) final;
  void procedure_word(ProcedureWord word, uint16_t value) final;
  void parameters_start() final;
  void parameter_count(unsigned count) final;
  void parameter_type(unsigned index, unsigned count, uint8_t type) final;
  void parameters_end() final;
  void declaration_table(uint16_t size) final;
  void declaration_name(std::string_view name) final;
  void declaration(std::string_view name, uint8_t type, uint16_t offset) final;
  void call_table(uint16_t size) final;
  void call(std::string_view name, uint8_t arguments, uint16_t position) final;
  void external_name(std::string_view name, uint16_t slot) final;
  void external_type(uint8_t type) final;
  void string_location(uint16_t location, uint8_t size) final;
  void array_location(uint16_t location, uint16_t count) final;
  void frame_start(FrameArea area, uint16_t start) final;
  void code(InStream& stream, uint64_t position, uint16_t length) final;

  // The instruction decoder's calls (procedure/instruction.h).
  void instruction_start(uint16_t offset) {
    out.dec(offset, 5);
    out.put(" -> ", 4);
  }
  void instruction_end(uint64_t) {}
  void unknown_opcode(uint8_t code);
  void extended(uint8_t) { out.put("Ext:", 4); }
  void unknown_extension(uint8_t code, uint8_t extension);
  void opcode(const INSTR& entry, int32_t) {
    out.put_field(entry.mnemonic, entry.length);
    out.ch(' ');
  }
  void operand_none() { out.ch('\n'); }
  void stack_ref(uint16_t value);
  void long_value(uint32_t value) {
    out.hex(value, 8);
    out.ch('\n');
  }
  void float_value(uint32_t low, uint32_t high);
  void string_value(std::string_view text);
  void byte_value(uint8_t value) {
    out.hex(value, 4);
    out.ch('\n');
  }
  void word_value(uint16_t value) {
    out.hex(value, 4);
    out.ch('\n');
  }
  void branch(uint16_t current, uint16_t displacement) { target(current, displacement); }
  void on_off(uint8_t value) { out.put(value == 0 ? "Off\n" : "On\n"); }
  void name_list_letter(uint8_t value) { out.ch(letter_of(value)); }
  void name_list_field(uint8_t type, std::string_view name);
  void name_list_end() { out.ch('\n'); }
  void jump_count(unsigned count);
  void jump_entry() { out.put("\t\t\t\t\t", 5); }
  void jump_target(uint16_t current, uint16_t displacement) { target(current, displacement); }
  void letter(uint8_t value) {
    out.ch(letter_of(value));
    out.ch('\n');
  }
  void opx_number(uint8_t number);
  void opx_function(uint16_t function) {
    out.hex(function, 4);
    out.ch('\n');
  }

 private:
  // Letters (logical files): the character 65 + byte, modulo 256, written as
  // it is even when it is not printable.
  static char letter_of(uint8_t value) { return static_cast<char>(static_cast<uint8_t>(65 + value)); }
  // Branch targets: the instruction's own offset plus a signed displacement,
  // at full width, so they may fall below 0 or above 65535.
  void target(uint16_t current, uint16_t displacement) {
    out.dec(static_cast<int32_t>(current) + static_cast<int16_t>(displacement));
    out.ch('\n');
  }
  // A name or text up to its first zero byte.
  void text(std::string_view bytes);

  Listing out;
  const OpTable& table;
  RefTable refs_;
  bool series3 = false;  // the module has the Series 3 layout
  uint8_t parameter_types[256] = {};
  unsigned parameters = 0;
};

}  // namespace kestren
