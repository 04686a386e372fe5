// Module builder.
#include "kit/module_builder.h"

#include <algorithm>
#include <stdexcept>

#include "objfile/target.h"

namespace fixture {
// Two digits make a byte, and pending holds the first of them, or -1 when none is waiting. Any
// character that is not a hex digit acts as a separator and closes a lone digit as a byte of its
// own: "2b05" gives 2B 05, "5 06" gives 05 06 and "abc" gives AB 0C.
Bytes hex(std::string_view text) {
  Bytes bytes;
  int pending = -1;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else {
      if (pending >= 0) bytes.push_back(static_cast<uint8_t>(pending));
      pending = -1;
      continue;
    }
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) bytes.push_back(static_cast<uint8_t>(pending));
  return bytes;
}

Writer& Writer::u8(unsigned value) {
  data.push_back(static_cast<uint8_t>(value));
  return *this;
}
// Bits above the low 16 are dropped without an error: 0x12345 is written as 45 23.
Writer& Writer::u16(unsigned value) { return u8(value & 0xFF).u8(value >> 8 & 0xFF); }
Writer& Writer::u32(uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
Writer& Writer::str(std::string_view text) {
  // Checked before anything is written, because the length has a single byte; a throw leaves data
  // as it was.
  if (text.size() > 255) throw std::length_error("short string over 255 bytes");
  u8(static_cast<unsigned>(text.size()));
  data.insert(data.end(), text.begin(), text.end());
  return *this;
}
Writer& Writer::raw(const Bytes& bytes) {
  data.insert(data.end(), bytes.begin(), bytes.end());
  return *this;
}
// Overwrites four bytes that are already there, low byte first. It cannot extend the data: at()
// throws std::out_of_range past the end, so the caller writes a placeholder first.
void Writer::patch32(size_t position, uint32_t value) {
  for (int i = 0; i < 4; ++i) data.at(position + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Builds the tables before the header, since the header's code offset depends on their size.
Bytes Procedure::bytes(bool size_word) const {
  Writer tables;
  tables.u8(static_cast<unsigned>(parameters.size()));
  for (uint8_t type : parameters) tables.u8(type);
  // Collected apart because the byte size of the entries is written in front of them.
  Writer declared;
  for (const Declaration& d : declarations) declared.str(d.name).u8(d.type).u16(d.offset);
  // An override changes only the size written; the entries still follow in full. The call table
  // below works the same way.
  tables.u16(declaration_size.value_or(static_cast<uint16_t>(declared.size()))).raw(declared.data);
  Writer called;
  for (const Call& c : calls) called.str(c.name).u8(c.parameters);
  tables.u16(call_size.value_or(static_cast<uint16_t>(called.size()))).raw(called.data);
  for (const GlobalRef& g : globals) tables.str(g.name).u8(g.type);
  // A zero where the next name's length would stand ends the list, so a global with an empty name
  // would end it early.
  tables.u8(0);
  for (auto [location, size] : strings) tables.u16(location).u8(size);
  // A zero location ends the string list, and likewise the array list below, so a real entry needs
  // a nonzero location.
  tables.u16(0);
  for (auto [location, elements] : arrays) tables.u16(location).u16(elements);
  tables.u16(0);
  tables.raw(gap);

  // The 6 is the three words between the offset word and the tables. With no entries and no gap
  // the tables take 10 bytes, so the offset is 16 and the code starts 18 bytes into the procedure.
  Writer header;
  // The code offset counts from the end of its own word.
  if (size_word) header.u16(code_offset.value_or(static_cast<uint16_t>(6 + tables.size())));
  header.u16(stack_size);
  header.u16(code_length.value_or(static_cast<uint16_t>(code.size())));
  header.u16(local_stack);
  header.raw(tables.data).raw(code);
  return header.data;
}

namespace {

Bytes build_series3(const Module& m) {
  Writer file;
  file.raw(Bytes(kestren::series3_signature.begin(), kestren::series3_signature.end())).u8(0);
  // The second word is the position just past the path: where the name starts, plus its length
  // byte and its characters.
  file.u16(m.format_version).u16(static_cast<unsigned>(kestren::series3_name_position + 1 + m.path.size()));
  file.str(m.path);
  size_t second_at = file.size();
  // Both zeros are placeholders, filled in below: the first with the file's size, the one 8 bytes
  // further on with the procedure table's position.
  file.u32(0).u16(m.translator).u16(m.ndtr).u32(0);
  bool size_word = kestren::target_of(kestren::Layout::series3, m.translator).header_size_word;
  std::vector<uint32_t> starts;
  for (const Procedure& p : m.procedures) {
    starts.push_back(static_cast<uint32_t>(file.size()));
    file.raw(p.bytes(size_word));
  }
  file.patch32(second_at + 8, static_cast<uint32_t>(file.size()));
  for (size_t i = 0; i < m.procedures.size(); ++i)
    file.str(m.procedures[i].name).u32(starts[i]).u16(m.procedures[i].line);
  file.u8(0);
  // Has to follow the table's closing zero, so that the size covers the whole file.
  file.patch32(second_at, static_cast<uint32_t>(file.size()));
  return file.data;
}

}  // namespace

Bytes Module::build() const {
  if (series3) return build_series3(*this);
  Writer file;
  file.u32(id0).u32(id1).u32(id2).u32(word3).u32(0);
  // Called once the three positions are known. It yields 20 bytes (4 + 2 + 2 + 4 + 4 + 4), the
  // room reserved when this header goes first.
  auto second_header = [&](uint32_t path_at, uint32_t procs_at, uint32_t opx_at) {
    Writer header;
    header.u32(id3).u16(translator).u16(ndtr).u32(path_at).u32(procs_at).u32(opx_at);
    return header.data;
  };
  size_t second_at = 0;
  if (second_header_first) {
    second_at = file.size();
    // Reserved now so that the positions recorded from here on already allow for the header.
    file.raw(Bytes(20, 0));
  }
  uint32_t path_at = static_cast<uint32_t>(file.size());
  file.str(path);
  std::vector<uint32_t> starts;
  for (const Procedure& p : procedures) {
    // Taken before the procedure is written, for its row in the procedure table.
    starts.push_back(static_cast<uint32_t>(file.size()));
    file.raw(p.bytes());
  }
  uint32_t procs_at = static_cast<uint32_t>(file.size());
  for (size_t i = 0; i < procedures.size(); ++i) {
    file.str(procedures[i].name).u32(starts[i]).u16(procedures[i].line);
  }
  file.u8(0);
  // Stays 0 when there is no OPX table. An empty table is different: it has a position and a count
  // word of 0.
  uint32_t opx_at = 0;
  if (opx) {
    opx_at = static_cast<uint32_t>(file.size());
    file.u16(static_cast<unsigned>(opx->size()));
    for (const Opx& o : *opx) file.str(o.name).u32(o.id).u16(o.revision);
  }
  Bytes header = second_header(path_at, procs_at, opx_at);
  if (second_header_first) {
    std::copy(header.begin(), header.end(), file.data.begin() + static_cast<long>(second_at));
  } else {
    second_at = file.size();
    file.raw(header);
  }
  // The word at 16 follows the four ID words and was written as 0, because a second header at the
  // end has no position until now.
  file.patch32(16, static_cast<uint32_t>(second_at));
  return file.data;
}

kestren::Module Module::records() const {
  if (second_header_first) throw std::logic_error("records(): the second header goes at the end");
  kestren::Module m;
  m.first.uid1 = id0;
  m.first.uid2 = id1;
  m.first.uid3 = id2;
  m.first.checksum = word3;
  m.second.uid4 = id3;
  m.second.translator = translator;
  m.second.runtime = ndtr;
  m.path = path;
  if (opx) {
    m.has_opx_table = true;
    for (const Opx& o : *opx) m.opx.push_back({o.name, o.id, o.revision});
  }
  for (const Procedure& p : procedures) {
    // An override counts as soon as it is set, even to the value that would have been computed.
    if (p.declaration_size || p.call_size || p.code_length || p.code_offset || !p.gap.empty()) {
      throw std::logic_error("records(): procedure " + p.name + " sets a layout override");
    }
    kestren::Procedure r;
    r.name = p.name;
    r.line = p.line;
    // The names differ between the two structures: stack_size becomes frame_size, and local_stack
    // becomes stack_depth.
    r.frame_size = p.stack_size;
    r.stack_depth = p.local_stack;
    r.parameter_types = p.parameters;
    for (const Procedure::Declaration& d : p.declarations) r.globals.push_back({d.name, d.type, d.offset});
    for (const Procedure::Call& c : p.calls) r.calls.push_back({c.name, c.parameters});
    for (const Procedure::GlobalRef& g : p.globals) r.externals.push_back({g.name, g.type});
    for (auto [location, size] : p.strings) r.strings.push_back({location, size});
    for (auto [location, elements] : p.arrays) r.arrays.push_back({location, elements});
    r.code = p.code;
    m.procedures.push_back(std::move(r));
  }
  return m;
}

}  // namespace fixture
