// Module differences.
#include "module_difference.h"

#include <algorithm>
#include <cstdio>

#include "objfile/module_writer.h"

namespace fixture {
namespace {

// The cast makes the argument match %llx whatever type uint64_t is on the platform. The longest
// result, "0x" and 16 digits with the closing zero, takes 19 of the 24 bytes.
std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The low seven bits choose the suffix and bit 0x80 adds "[]": 0x83 gives "$[]". A value outside
// the four known ones is still shown, so 0x05 gives "type 0x5" and does not index past the array.
std::string type_text(uint8_t type) {
  static const char* const names[] = {"%", "&", "*", "$"};
  std::string text = (type & 0x7F) < 4 ? names[type & 0x7F] : "type " + hex(type & 0x7F);
  return type & 0x80 ? text + "[]" : text;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Collects "what: expected X, got Y" lines.
struct Lines {
  // Stays empty as long as nothing differs; the callers take an empty text to mean equal records.
  std::string text;
  template <typename T, typename Show>
  void field(const std::string& what, const T& expected, const T& got, Show show) {
    if (!(expected == got))
      text += "  " + what + ": expected " + show(expected) + ", got " + show(got) + "\n";
  }
  // Both values are widened to 64 bits, so that header words, 16-bit fields and flags share one
  // path; a bool comes out as 0 or 1.
  void number(const std::string& what, uint64_t expected, uint64_t got, bool as_hex = false) {
    auto show = [as_hex](uint64_t v) { return as_hex ? hex(v) : std::to_string(v); };
    field(what, expected, got, show);
  }
  void name(const std::string& what, const std::string& expected, const std::string& got) {
    field(what, expected, got, quoted);
  }
  // Lists compared entry by entry, then by count.
  template <typename Entry, typename Show>
  void list(const std::string& what, const std::vector<Entry>& expected, const std::vector<Entry>& got,
            Show show) {
    size_t common = std::min(expected.size(), got.size());
    for (size_t i = 0; i < common; ++i) {
      // Entries are compared by their shown text, so `show` decides what counts as a difference: a
      // field it leaves out is not reported. The procedure list relies on this, showing names
      // alone and leaving the contents to procedure_difference.
      if (!(show(expected[i]) == show(got[i]))) {
        text += "  " + what + " " + std::to_string(i + 1) + ": expected " + show(expected[i]) + ", got " +
                show(got[i]) + "\n";
        // After an inserted entry all later ones may be shifted, so only the first difference is
        // told, and the count is then not mentioned.
        return;
      }
    }
    if (expected.size() != got.size()) {
      // Reached only when the shared part agrees. `common` is the size of the shorter list, so
      // longer[common] exists and is the first entry without a partner: with 2 expected and 1 got
      // it is the second expected entry.
      const std::vector<Entry>& longer = expected.size() > got.size() ? expected : got;
      text += "  " + what + ": expected " + std::to_string(expected.size()) + " entries, got " +
              std::to_string(got.size()) + " (" + (expected.size() > got.size() ? "missing" : "extra") +
              " from " + show(longer[common]) + ")\n";
    }
  }
};

}  // namespace

std::string procedure_difference(const kestren::Procedure& e, const kestren::Procedure& g,
                                 const CodeContext& context) {
  // Every field gets its own line, so one message shows all that is wrong with the procedure; only
  // within a list or the code does the report stop at the first difference.
  Lines lines;
  lines.name("name", e.name, g.name);
  lines.number("line (0-based)", e.line, g.line);
  lines.number("frame size", e.frame_size, g.frame_size, true);
  lines.number("stack depth", e.stack_depth, g.stack_depth, true);
  lines.list("parameter type (stored last first)", e.parameter_types, g.parameter_types, type_text);
  lines.list("global", e.globals, g.globals, [](const kestren::GlobalDeclaration& d) {
    return quoted(d.name) + " " + type_text(d.type) + " at " + hex(d.offset);
  });
  lines.list("call", e.calls, g.calls, [](const kestren::CallEntry& c) {
    return quoted(c.name) + " with " + std::to_string(c.arguments) + " arguments";
  });
  lines.list("external", e.externals, g.externals,
             [](const kestren::ExternalReference& x) { return quoted(x.name) + " " + type_text(x.type); });
  lines.list("string fixup", e.strings, g.strings, [](const kestren::StringFixup& s) {
    return hex(s.offset) + " length " + std::to_string(s.length);
  });
  lines.list("array fixup", e.arrays, g.arrays, [](const kestren::ArrayFixup& a) {
    return hex(a.offset) + " count " + std::to_string(a.count);
  });
  if (e.code != g.code) {
    // The form with four iterators stops at the end of the shorter code. If one code is the
    // beginning of the other, the offset is the shorter one's size: 5 bytes expected and the first
    // 3 of them got gives offset 3.
    auto at = std::mismatch(e.code.begin(), e.code.end(), g.code.begin(), g.code.end());
    uint32_t offset = static_cast<uint32_t>(at.first - e.code.begin());
    // The two bytes can be named only if both sides have one at this offset; dereferencing an end
    // iterator would be undefined.
    std::string bytes = at.first != e.code.end() && at.second != g.code.end()
                            ? " (byte " + hex(*at.first) + " expected, " + hex(*at.second) + " got)"
                            : "";
    lines.text += "  code differs first at offset " + std::to_string(offset) + " (" + hex(offset) + ")" +
                  bytes + ", " + std::to_string(e.code.size()) + " bytes expected, " +
                  std::to_string(g.code.size()) + " got\n";
    // Both sides get the same offset, which may equal the size of one of the codes, so a
    // CodeContext has to cope with an offset just past the last byte.
    lines.text += "  expected:\n" + context(e, offset) + "  got:\n" + context(g, offset);
  }
  return lines.text;
}

std::string code_bytes_around(const kestren::Procedure& procedure, uint32_t offset) {
  const std::vector<uint8_t>& code = procedure.code;
  std::string text;
  // Rows start at multiples of eight. For offset 29 the marked row is 24 and the output runs from
  // row 8 to row 40, as far as there is code. The test for 16 keeps the unsigned subtraction from
  // wrapping near the start.
  uint32_t row_of_offset = offset / 8 * 8;
  uint32_t first = row_of_offset >= 16 ? row_of_offset - 16 : 0;
  for (uint32_t row = first; row < code.size() && row <= row_of_offset + 16; row += 8) {
    char head[24];
    std::snprintf(head, sizeof head, "  %c %5u:", row == row_of_offset ? '>' : ' ', row);
    text += head;
    for (uint32_t i = row; i < row + 8 && i < code.size(); ++i) {
      char byte[8];
      std::snprintf(byte, sizeof byte, i == offset ? " [%02x]" : " %02x", code[i]);
      text += byte;
    }
    text += "\n";
  }
  // With the offset at the end no byte is bracketed, and if the size is a multiple of eight there
  // is not even a marked row, so this line tells where the offset lies.
  if (offset >= code.size()) text += "    (the code ends at " + std::to_string(code.size()) + ")\n";
  return text;
}

std::string first_difference(const kestren::Module& expected, const kestren::Module& got,
                             const CodeContext& context) {
  Lines module;
  module.number("UID 1", expected.first.uid1, got.first.uid1, true);
  module.number("UID 2", expected.first.uid2, got.first.uid2, true);
  module.number("UID 3", expected.first.uid3, got.first.uid3, true);
  module.number("UID checksum", expected.first.checksum, got.first.checksum, true);
  module.number("UID 4", expected.second.uid4, got.second.uid4, true);
  module.number("translator version", expected.second.translator, got.second.translator, true);
  module.number("runtime version", expected.second.runtime, got.second.runtime, true);
  module.number("debug flag", expected.second.debug_flag, got.second.debug_flag);
  module.number("debug flag present", expected.second.has_debug_flag, got.second.has_debug_flag);
  module.name("path", expected.path, got.path);
  // Compared apart from the entries, because a missing table and an empty one both give an empty
  // list.
  module.number("OPX table present", expected.has_opx_table, got.has_opx_table);
  module.list("OPX", expected.opx, got.opx, [](const kestren::Opx& o) {
    return quoted(o.name) + " UID " + hex(o.uid) + " version " + hex(o.version);
  });
  module.list("procedure", expected.procedures, got.procedures,
              [](const kestren::Procedure& p) { return quoted(p.name); });
  std::string text = module.text.empty() ? "" : "module:\n" + module.text;

  // Procedures are paired by position in the table, not by name. Those beyond the shorter table
  // appear only in the "procedure" line above.
  size_t common = std::min(expected.procedures.size(), got.procedures.size());
  for (size_t i = 0; i < common; ++i) {
    std::string lines = procedure_difference(expected.procedures[i], got.procedures[i], context);
    if (!lines.empty()) {
      text += "procedure " + expected.procedures[i].name + " (" + std::to_string(i + 1) + " of " +
              std::to_string(expected.procedures.size()) + "):\n" + lines;
      break;
    }
  }
  return text;
}

std::string first_byte_difference(const std::vector<uint8_t>& expected,
                                  const kestren::Module& expected_records, const std::vector<uint8_t>& got) {
  auto at = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
  size_t position = static_cast<size_t>(at.first - expected.begin());
  // Both ends reached together means equal bytes. If just one is reached, the shorter file is a
  // prefix of the longer and the position is its size.
  if (at.first == expected.end() && at.second == got.end()) return "";
  std::string text = "bytes differ first at position " + hex(position);
  if (at.first != expected.end() && at.second != got.end()) {
    text += " (expected " + hex(*at.first) + ", got " + hex(*at.second) + ")";
  }
  // Where that lies in the expected layout.
  kestren::Module placed = expected_records;
  std::string where = "after the end";
  try {
    // Fills in the positions on the copy, as the caller's records are const. If it throws, the
    // message keeps the position and sizes and gives the reason in place of the structure.
    kestren::lay_out(placed);
    uint32_t path_end = 20 + 1 + static_cast<uint32_t>(placed.path.size());
    if (position < 20)
      where = "the first header";
    else if (position < path_end)
      where = "the path";
    for (const kestren::Procedure& p : placed.procedures) {
      // code_offset counts from behind the procedure's first two-byte word, hence the 2.
      uint32_t code = p.header_position + 2 + p.code_offset;
      if (position >= p.header_position && position < code) where = "procedure " + p.name + "'s header";
      if (position >= code && position < code + p.code_length) {
        where = "procedure " + p.name + "'s code at offset " + std::to_string(position - code);
      }
    }
    // These tests have no upper bound and go in rising file order, so a later match replaces an
    // earlier one. Reordering them would name the wrong structure.
    if (position >= placed.second.procedure_table) where = "the procedure table";
    if (placed.has_opx_table && position >= placed.second.opx_table) where = "the OPX table";
    if (position >= placed.first.second_header) where = "the second header";
    if (position >= placed.first.second_header + 20) where = "the debug flag";
  } catch (const std::exception& e) {
    where = std::string("(no layout: ") + e.what() + ")";
  }
  // Extra bytes behind the expected file would otherwise be put in the last structure, since its
  // test is open-ended.
  if (position >= expected.size()) where = "after the end";
  return text + ", in " + where + "; " + std::to_string(expected.size()) + " bytes expected, " +
         std::to_string(got.size()) + " got\n";
}

}  // namespace fixture
