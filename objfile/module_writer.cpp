// Module writer.
#include "objfile/module_writer.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "objfile/target.h"

namespace kestren {
namespace {

// A module that cannot be laid out as asked (the caller's records are wrong).
[[noreturn]] void unwritable(const std::string& what) { throw std::invalid_argument(what); }

// Little-endian output with the file's short strings.
class Out {
 public:
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  void u8(unsigned value) { bytes.push_back(static_cast<uint8_t>(value)); }
  void u16(unsigned value) {
    u8(value & 0xFF);
    u8(value >> 8 & 0xFF);
  }
  void u32(uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  // A length byte and the text. `what` names the field in the message.
  void text(const std::string& value, const std::string& what, bool may_be_empty = true) {
    if (value.size() > 255) unwritable(what + ": " + std::to_string(value.size()) + " bytes, more than 255");
    if (value.empty() && !may_be_empty) unwritable(what + ": empty (a zero length ends the list)");
    u8(static_cast<unsigned>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
  }
  // A placeholder word, filled in by end_size with the byte count written
  // after it.
  size_t begin_size() {
    u16(0);
    return size();
  }
  void end_size(size_t start, const std::string& what) {
    size_t count = size() - start;
    if (count > 0xFFFF)
      unwritable(what + ": " + std::to_string(count) + " bytes, more than a 16-bit size holds");
    bytes[start - 2] = static_cast<uint8_t>(count & 0xFF);
    bytes[start - 1] = static_cast<uint8_t>(count >> 8);
  }
  void patch32(size_t position, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[position + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void patch16(size_t position, unsigned value) {
    bytes[position] = static_cast<uint8_t>(value & 0xFF);
    bytes[position + 1] = static_cast<uint8_t>(value >> 8 & 0xFF);
  }
};

// The positions write_module computes.
struct Placement {
  uint32_t second_header = 0, procedure_table = 0, opx_table = 0, file_length = 0;
  // Both vectors get one element per procedure, in module order, so index i matches
  // module.procedures[i].
  std::vector<uint32_t> headers;
  std::vector<uint16_t> code_offsets;
};

// The first header's five 32-bit words take 5 * 4 = 20 bytes, so the path must stay directly
// behind them.
constexpr uint32_t path_position = 20;

std::string procedure_label(const Procedure& procedure, size_t index) {
  // Appended, not prefixed: g++ 12 warns (-Wrestrict, wrongly) about a
  // literal + a temporary string in an optimised build.
  std::string label = "procedure ";
  if (procedure.name.empty())
    label.append("#").append(std::to_string(index + 1));
  else
    label.append(procedure.name);
  return label;
}

// One procedure: header words, tables, code. Returns the code offset (0
// without the first word, `size_word` false).
uint16_t write_procedure(Out& out, const Procedure& p, const std::string& label, bool size_word = true) {
  size_t after_first_word = size_word ? out.begin_size() : out.size();
  out.u16(p.frame_size);
  if (p.code.size() > 0xFFFF)
    unwritable(label + ": " + std::to_string(p.code.size()) + " bytes of code, more than 65535");
  out.u16(static_cast<unsigned>(p.code.size()));
  out.u16(p.stack_depth);

  if (p.parameter_types.size() > 255) unwritable(label + ": more than 255 parameters");
  out.u8(static_cast<unsigned>(p.parameter_types.size()));
  for (uint8_t type : p.parameter_types) out.u8(type);

  size_t globals = out.begin_size();
  for (const GlobalDeclaration& g : p.globals) {
    out.text(g.name, label + ": global name");
    out.u8(g.type);
    out.u16(g.offset);
  }
  out.end_size(globals, label + ": global declarations");

  size_t calls = out.begin_size();
  for (const CallEntry& c : p.calls) {
    out.text(c.name, label + ": called name");
    out.u8(c.arguments);
  }
  out.end_size(calls, label + ": call table");

  for (const ExternalReference& e : p.externals) {
    out.text(e.name, label + ": external name", false);
    out.u8(e.type);
  }
  out.u8(0);
  for (const StringFixup& s : p.strings) {
    if (s.offset == 0) unwritable(label + ": string fixup at offset 0 (a zero offset ends the list)");
    out.u16(s.offset);
    out.u8(s.length);
  }
  out.u16(0);
  for (const ArrayFixup& a : p.arrays) {
    if (a.offset == 0) unwritable(label + ": array fixup at offset 0 (a zero offset ends the list)");
    out.u16(a.offset);
    out.u16(a.count);
  }
  out.u16(0);
  // The first word counts the header bytes after it; the code follows them.
  uint16_t code_offset = 0;
  if (size_word) {
    out.end_size(after_first_word, label + ": header");
    code_offset = static_cast<uint16_t>(out.size() - after_first_word);
  }
  out.bytes.insert(out.bytes.end(), p.code.begin(), p.code.end());
  return code_offset;
}

// The procedures from the current position on, then the procedure table.
void write_procedures(Out& out, const Module& module, Placement& placed, bool size_word) {
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    placed.headers.push_back(static_cast<uint32_t>(out.size()));
    placed.code_offsets.push_back(write_procedure(out, p, procedure_label(p, i), size_word));
  }

  placed.procedure_table = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& p = module.procedures[i];
    out.text(p.name, procedure_label(p, i) + ": name", false);
    out.u32(placed.headers[i]);
    out.u16(p.line);
  }
  out.u8(0);
}

// Series 3: signature, format version, the second header's 16-bit position
// and the source name; the second header (length, versions, procedure
// table) right after it; the procedures and the procedure table, which ends
// the file.
std::vector<uint8_t> write_series3(const Module& module, Placement& placed) {
  Out out;
  for (char c : series3_signature) out.u8(static_cast<uint8_t>(c));
  out.u8(0);
  out.u16(module.first.format_version);
  out.u16(0);  // the second header's position, once known
  out.text(module.path, "path");
  placed.second_header = static_cast<uint32_t>(out.size());
  out.patch16(18, placed.second_header);
  out.u32(0);  // the file's length
  out.u16(module.second.translator);
  out.u16(module.second.runtime);
  out.u32(0);  // the procedure table's position
  write_procedures(out, module, placed,
                   target_of(Layout::series3, module.second.translator).header_size_word);
  if (out.size() > std::numeric_limits<uint32_t>::max()) unwritable("module: more than 4 GiB");
  placed.file_length = static_cast<uint32_t>(out.size());
  out.patch32(placed.second_header, placed.file_length);
  out.patch32(placed.second_header + 8, placed.procedure_table);
  return std::move(out.bytes);
}

std::vector<uint8_t> write(const Module& module, Placement& placed) {
  if (module.layout == Layout::series3) return write_series3(module, placed);
  Out out;
  out.u32(module.first.uid1);
  out.u32(module.first.uid2);
  out.u32(module.first.uid3);
  out.u32(module.first.checksum);
  out.u32(0);  // the second header's position, once known

  out.text(module.path, "path");
  write_procedures(out, module, placed, true);

  if (module.has_opx_table) {
    placed.opx_table = static_cast<uint32_t>(out.size());
    if (module.opx.size() > 0xFFFF) unwritable("OPX table: more than 65535 entries");
    out.u16(static_cast<unsigned>(module.opx.size()));
    for (const Opx& o : module.opx) {
      out.text(o.name, "OPX name");
      out.u32(o.uid);
      out.u16(o.version);
    }
  }

  placed.second_header = static_cast<uint32_t>(out.size());
  out.u32(module.second.uid4);
  out.u16(module.second.translator);
  out.u16(module.second.runtime);
  out.u32(path_position);
  out.u32(placed.procedure_table);
  out.u32(placed.opx_table);
  if (module.second.has_debug_flag) out.u16(module.second.debug_flag);
  out.patch32(16, placed.second_header);

  if (out.size() > std::numeric_limits<uint32_t>::max()) unwritable("module: more than 4 GiB");
  return std::move(out.bytes);
}

}  // namespace

std::vector<uint8_t> write_module(const Module& module) {
  Placement placed;
  return write(module, placed);
}

namespace {

void set_placement(Module& module, const Placement& placed) {
  module.first.second_header = placed.second_header;
  bool series3 = module.layout == Layout::series3;
  module.second.path_position = series3 ? 0 : path_position;
  module.second.file_length = placed.file_length;
  module.second.procedure_table = placed.procedure_table;
  module.second.opx_table = placed.opx_table;
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    Procedure& p = module.procedures[i];
    p.header_position = placed.headers[i];
    p.code_offset = placed.code_offsets[i];
    p.code_length = static_cast<uint16_t>(p.code.size());
  }
}

}  // namespace

void lay_out(Module& module) {
  Placement placed;
  write(module, placed);
  set_placement(module, placed);
}

std::vector<uint8_t> lay_out_and_write(Module& module) {
  Placement placed;
  std::vector<uint8_t> bytes = write(module, placed);
  set_placement(module, placed);
  return bytes;
}

}  // namespace kestren
