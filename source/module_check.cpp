// The fields a translation writes around the procedures, compared with the
// module's.
#include "source/module_check.h"

#include <stdexcept>

#include "objfile/module_writer.h"
#include "objfile/target.h"
#include "objfile/uid_checksum.h"
#include "objfile/uids.h"
#include "source/literal.h"
#include "source/statement.h"

namespace kestren::rebuild {

namespace {

std::string hex(uint32_t value) { return "0x" + hex_digits(value); }

// A field that differs: what the module holds, what a translation writes.
std::string differs(const std::string& field, uint32_t held, uint32_t written) {
  return field + " is " + hex(held) + ", a translation writes " + hex(written);
}

// The first position of the file that is not where a translation puts it.
std::string layout_difference(const Module& module) {
  // Laid out without the code, which the positions only pass over: each
  // procedure's code moves what follows it by its size.
  Module laid;
  laid.layout = module.layout;
  laid.first = module.first;
  laid.second = module.second;
  laid.path = module.path;
  laid.has_opx_table = module.has_opx_table;
  laid.opx = module.opx;
  laid.procedures.reserve(module.procedures.size());
  for (const Procedure& p : module.procedures) {
    Procedure header;
    header.name = p.name;
    header.line = p.line;
    header.frame_size = p.frame_size;
    header.stack_depth = p.stack_depth;
    header.parameter_types = p.parameter_types;
    header.globals = p.globals;
    header.calls = p.calls;
    header.externals = p.externals;
    header.strings = p.strings;
    header.arrays = p.arrays;
    laid.procedures.push_back(std::move(header));
  }
  try {
    lay_out(laid);
  } catch (const std::invalid_argument& e) {
    return std::string("the module cannot be laid out as a translation lays it out: ") + e.what();
  }
  uint32_t code = 0;
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    laid.procedures[i].header_position += code;
    code += static_cast<uint32_t>(module.procedures[i].code.size());
  }
  laid.second.procedure_table += code;
  if (laid.second.opx_table != 0) laid.second.opx_table += code;
  if (module.layout == Layout::er5) laid.first.second_header += code;
  laid.second.file_length += code;
  auto at = [](const std::string& what, uint32_t held, uint32_t written) {
    return "the file is laid out otherwise than a translation lays it out: " + what + " at " + hex(held) +
           " where a translation puts it at " + hex(written);
  };
  for (size_t i = 0; i < module.procedures.size(); ++i) {
    const Procedure& held = module.procedures[i];
    const Procedure& written = laid.procedures[i];
    if (held.header_position != written.header_position)
      return at("procedure " + held.name + "'s header", held.header_position, written.header_position);
    if (held.code_offset != written.code_offset)
      return at("procedure " + held.name + "'s code", held.header_position + 2u + held.code_offset,
                written.header_position + 2u + written.code_offset);
  }
  if (module.second.procedure_table != laid.second.procedure_table)
    return at("the procedure table", module.second.procedure_table, laid.second.procedure_table);
  if (module.second.opx_table != laid.second.opx_table)
    return at("the OPX table", module.second.opx_table, laid.second.opx_table);
  if (module.first.second_header != laid.first.second_header)
    return at("the second header", module.first.second_header, laid.first.second_header);
  if (module.second.path_position != laid.second.path_position)
    return at("the path", module.second.path_position, laid.second.path_position);
  if (module.layout == Layout::series3 && module.second.file_length != laid.second.file_length)
    return "the second header records a length of " + hex(module.second.file_length) +
           " where a translation writes " + hex(laid.second.file_length);
  return {};
}

}  // namespace

// The first byte of the file that is not what its records lay out to.
std::string byte_difference(const Module& module, std::span<const uint8_t> file) {
  std::vector<uint8_t> written;
  try {
    written = write_module(module);
  } catch (const std::invalid_argument&) {
    return {};  // said by the layout's check
  }
  // Written without the debug flag word where the file has none.
  size_t size = written.size();
  size_t at = 0;
  while (at < size && at < file.size() && file[at] == written[at]) ++at;
  if (at == size && at == file.size()) return {};
  if (at == size)
    return "the file has " + std::to_string(file.size() - size) + " bytes after the end of the module";
  return "the file holds at position " + hex(static_cast<uint32_t>(at)) +
         " what no translation writes there (a table's size or end marker that its entries do not give)";
}

namespace {

// The header fields of an ER5 module.
void er5_differences(const Module& module, std::vector<std::string>& lines) {
  const FirstHeader& first = module.first;
  const SecondHeader& second = module.second;
  if (first.uid1 != kUidObject) lines.push_back(differs("UID 1", first.uid1, kUidObject));
  if (first.uid2 != kUidOpo && first.uid2 != kUidApp) {
    lines.push_back("UID 2 is " + hex(first.uid2) + ", neither an .opo's (" + hex(kUidOpo) +
                    ") nor an .app's (" + hex(kUidApp) + ")");
  } else if (first.uid2 == kUidOpo && first.uid3 != kUidOpl) {
    lines.push_back(differs("UID 3 of an .opo", first.uid3, kUidOpl));
  }
  uint32_t checksum = uid_checksum(first.uid1, first.uid2, first.uid3);
  if (first.checksum != checksum)
    lines.push_back("the UID checksum is " + hex(first.checksum) + ", the UIDs give " + hex(checksum));
  if (second.uid4 != kUidOpl) lines.push_back(differs("UID 4", second.uid4, kUidOpl));
  // What the ER5 translator writes as both versions.
  uint16_t version = er5_target.translator;
  if (second.translator != version)
    lines.push_back(differs("the translator version", second.translator, version));
  if (second.runtime != version) lines.push_back(differs("the runtime version", second.runtime, version));
  // A file that ends without the flag word is let pass: hand-made modules
  // often do, and their source is whole; translated, it gains the word.
  if (second.has_debug_flag && second.debug_flag != 0)
    lines.push_back(differs("the debug flag", second.debug_flag, 0));
}

// The header fields of a Series 3 module: a format version of 1, the version
// of a Series 3 target's translator, the same runtime version.
void series3_differences(const Module& module, std::vector<std::string>& lines) {
  if (module.first.format_version != series3_format_version)
    lines.push_back(differs("the format version", module.first.format_version, series3_format_version));
  const Target& target = target_of(Layout::series3, module.second.translator);
  if (target.translator != module.second.translator) {
    std::string known;
    for (const Target& t : targets) {
      if (t.layout != Layout::series3) continue;
      known += std::string(known.empty() ? "" : " or ") + hex(t.translator) +
               " (--target=" + std::string(t.name) + ")";
    }
    lines.push_back("the translator version is " + hex(module.second.translator) +
                    ", a Series 3 translation writes " + known);
  } else if (module.second.runtime != target.translator) {
    lines.push_back(differs("the runtime version", module.second.runtime, target.translator));
  }
}

}  // namespace

std::vector<std::string> module_differences(const Module& module, std::span<const uint8_t> file) {
  std::vector<std::string> lines;
  if (module.layout == Layout::series3)
    series3_differences(module, lines);
  else
    er5_differences(module, lines);
  if (module.path.empty()) {
    lines.push_back("the recorded path is empty: kestren-tran's -p cannot give an empty path");
  } else if (module.path.find('\0') != std::string::npos) {
    lines.push_back("the recorded path holds a NUL byte: no command line can give it to kestren-tran's -p");
  }
  for (const Opx& opx : module.opx) {
    // The translator stores an OPX's name in upper case.
    if (!stored_name(opx.name))
      lines.push_back("the OPX name " + opx.name + " is not one the translator would store");
  }
  if (module.has_opx_table && module.opx.empty())
    lines.push_back("the module has an empty OPX table: a translation writes one only for a DECLARE OPX");
  if (std::string layout = layout_difference(module); !layout.empty()) {
    lines.push_back(layout);
  } else if (!file.empty()) {
    if (std::string bytes = byte_difference(module, file); !bytes.empty()) lines.push_back(bytes);
  }
  return lines;
}

}  // namespace kestren::rebuild
