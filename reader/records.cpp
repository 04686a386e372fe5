// The records builder: the consumer that fills objfile/module.h.
#include "reader/records.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "objfile/fields.h"
#include "output/error.h"
#include "procedure/instruction.h"
#include "reader/decode.h"

namespace kestren {

namespace {

class RecordsBuilder final : public ModuleConsumer {
 public:
  explicit RecordsBuilder(Module& module) : module(module) {}

  void signature(std::string_view) override {
    module.layout = Layout::series3;
    // A Series 3 module ends with its procedure table.
    module.second.has_debug_flag = false;
  }
  void header_field(HeaderField field, uint32_t value) override {
    switch (field) {
      case HeaderField::uid1: module.first.uid1 = value; break;
      case HeaderField::uid2: module.first.uid2 = value; break;
      case HeaderField::uid3: module.first.uid3 = value; break;
      case HeaderField::checksum: module.first.checksum = value; break;
      case HeaderField::second_header: module.first.second_header = value; break;
      case HeaderField::uid4: module.second.uid4 = value; break;
      case HeaderField::translator: module.second.translator = static_cast<uint16_t>(value); break;
      case HeaderField::runtime: module.second.runtime = static_cast<uint16_t>(value); break;
      case HeaderField::path_position: module.second.path_position = value; break;
      case HeaderField::procedure_table: module.second.procedure_table = value; break;
      case HeaderField::opx_table: module.second.opx_table = value; break;
      case HeaderField::format_version: module.first.format_version = static_cast<uint16_t>(value); break;
      case HeaderField::file_length: module.second.file_length = value; break;
    }
  }
  void path(std::string_view text) override { module.path = text; }
  void opx_count(unsigned) override { module.has_opx_table = true; }
  void opx_entry(std::string_view name, uint32_t uid) override {
    module.opx.push_back({std::string(name), uid, 0});
  }
  void opx_revision(uint16_t revision) override { module.opx.back().version = revision; }
  void opx_end() override {}
  void procedure_entry(std::string_view name, uint32_t header_position, uint16_t line) override {
    Procedure& p = module.procedures.emplace_back();
    p.name = name;
    p.header_position = header_position;
    p.line = line;
  }
  void procedure_word(ProcedureWord word, uint16_t value) override {
    Procedure& p = module.procedures.back();
    switch (word) {
      case ProcedureWord::code_offset: p.code_offset = value; break;
      case ProcedureWord::frame_size: p.frame_size = value; break;
      case ProcedureWord::code_length: p.code_length = value; break;
      case ProcedureWord::stack_depth: p.stack_depth = value; break;
    }
  }
  void parameters_start() override {}
  void parameter_count(unsigned) override {}
  void parameter_type(unsigned, unsigned, uint8_t type) override {
    module.procedures.back().parameter_types.push_back(type);
  }
  void parameters_end() override {}
  void declaration_table(uint16_t) override {}
  void declaration_name(std::string_view) override {}
  void declaration(std::string_view name, uint8_t type, uint16_t offset) override {
    module.procedures.back().globals.push_back({std::string(name), type, offset});
  }
  void call_table(uint16_t) override {}
  void call(std::string_view name, uint8_t arguments, uint16_t) override {
    module.procedures.back().calls.push_back({std::string(name), arguments});
  }
  void external_name(std::string_view name, uint16_t) override {
    module.procedures.back().externals.push_back({std::string(name), 0});
  }
  void external_type(uint8_t type) override { module.procedures.back().externals.back().type = type; }
  void string_location(uint16_t location, uint8_t size) override {
    module.procedures.back().strings.push_back({location, size});
  }
  void array_location(uint16_t location, uint16_t count) override {
    module.procedures.back().arrays.push_back({location, count});
  }
  void frame_start(FrameArea, uint16_t) override {}
  void code(InStream& stream, uint64_t position, uint16_t length) override {
    std::vector<uint8_t>& code = module.procedures.back().code;
    stream.seek(position);
    // Byte by byte, room made for the bytes the file holds: nothing is
    // allocated for bytes it does not hold.
    uint64_t held = position < stream.length() ? stream.length() - position : 0;
    code.reserve(static_cast<size_t>(std::min<uint64_t>(length, held)));
    for (unsigned i = 0; i < length; ++i) code.push_back(getbyte(stream));
  }

  // A header an earlier entry named is not read again: the entry gets the
  // header's words and parameters, not its tables and code (module.h), so
  // that a table naming one header many times costs no more than its
  // entries.
  bool header_read_before(uint64_t position) {
    auto [first, fresh] = headers.emplace(position, module.procedures.size() - 1);
    if (fresh) return false;
    const Procedure& held = module.procedures[first->second];
    Procedure& p = module.procedures.back();
    p.code_offset = held.code_offset;
    p.frame_size = held.frame_size;
    p.code_length = held.code_length;
    p.stack_depth = held.stack_depth;
    p.parameter_types = held.parameter_types;
    return true;
  }

 private:
  Module& module;
  std::map<uint64_t, size_t> headers;  // header position -> the entry that first named it
};

// The 16-bit debug flag that follows the second header's 20 bytes (0 in a
// release translation). No listing stage reads it, and a hand-made file may
// end before it.
void read_debug_flag(InStream& stream, Module& module) {
  if (module.layout != Layout::er5) return;
  uint64_t at = static_cast<uint64_t>(module.first.second_header) + 20;
  module.second.has_debug_flag = at + 2 <= stream.length();
  if (!module.second.has_debug_flag) return;
  stream.seek(at);
  module.second.debug_flag = get2byte(stream);
}

// The records of the module an opened stream holds.
Module records_of(InStream& stream) {
  Module module;
  RecordsBuilder builder(module);
  decode_module(stream, builder);
  read_debug_flag(stream, module);
  return module;
}

}  // namespace

Module read_module(const std::string& path) {
  InStream stream;
  open_module(stream, path);
  return records_of(stream);
}

Module read_module(std::span<const uint8_t> bytes, const std::string& name) {
  InStream stream;
  stream.open_memory(bytes.data(), bytes.size(), name.c_str());
  return records_of(stream);
}

}  // namespace kestren
