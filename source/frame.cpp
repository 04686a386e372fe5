// Frame map: globals from the header, locals from the code's offsets, the
// fixups and the gaps.
#include "source/frame.h"

#include <algorithm>

#include "procedure/frame_layout.h"
#include "source/literal.h"

namespace kestren::rebuild {

std::string Variable::declaration() const {
  std::string text = name;
  if (array && type == ValueType::String)
    return text + "(" + std::to_string(count) + "," + std::to_string(length) + ")";
  if (array) return text + "(" + std::to_string(count) + ")";
  if (type == ValueType::String) return text + "(" + std::to_string(length) + ")";
  return text;
}

namespace {

// The low two bits are the type. Bit 0x80 marks an array and is tested separately by the callers,
// which also report other stray bits.
ValueType type_of(uint8_t code) { return static_cast<ValueType>(code & 3); }

// A frame offset in a message: in hexadecimal, as the listing shows it.
std::string frame_offset(unsigned offset) { return "0x" + hex_digits(offset); }

// Storage of a variable at `offset` whose fixups are known: start and size.
bool place(Variable& v) {
  const VariableStorage storage = variable_storage(v.type, v.array, v.count, v.length);
  unsigned start = v.offset - storage.value, size = storage.size;
  if (start > 0xFFFF || size > 0xFFFF) return false;
  v.start = static_cast<uint16_t>(start);
  v.size = static_cast<uint16_t>(size);
  return true;
}

}  // namespace

// What one build of the map holds between its phases.
struct FrameMap::Build {
  FrameProblem problem;
  std::map<uint16_t, uint8_t> strings;  // string fixups: offset -> length
  std::map<uint16_t, uint16_t> arrays;  // array fixups: offset -> count
  std::map<uint16_t, bool> used_strings, used_arrays;
  uint16_t locals_start = 0;           // where the globals end
  std::map<uint16_t, Variable> found;  // locals by offset

  // The first reason only.
  void note(std::string text, std::optional<uint16_t> code_offset = std::nullopt) {
    if (problem.empty()) problem = {std::move(text), code_offset};
  }

  // Fills in a variable's lengths and counts from the fixups before it.
  bool fix(Variable& v) {
    const VariableStorage storage = variable_storage(v.type, v.array, 0, 0);
    if (v.type == ValueType::String) {
      auto s = strings.find(static_cast<uint16_t>(v.offset - storage.value + storage.string_length));
      if (s == strings.end()) return false;
      v.length = s->second;
      used_strings[s->first] = true;
    }
    if (v.array) {
      uint16_t at = static_cast<uint16_t>(v.offset - storage.value + storage.array_count);
      auto a = arrays.find(at);
      if (a == arrays.end()) return false;
      v.count = a->second;
      used_arrays[a->first] = true;
    }
    return place(v);
  }
};

FrameMap::FrameMap(const Procedure& procedure, const std::vector<Access>& accesses, FrameProblem& problem) {
  Build b;
  map_slots(procedure, b);
  map_globals(procedure, b);
  map_accessed(accesses, b);
  lay_out_locals(procedure, map_unused(procedure, b), b);
  problem = std::move(b.problem);
}

// The call entries, parameters and externals (16-bit offsets name them),
// and the fixups with the sizes a declaration can give: a string length of
// 1 to kMaxStringLength, an array of 1 to kMaxArrayElements elements.
void FrameMap::map_slots(const Procedure& procedure, Build& b) {
  FrameLayout layout(procedure);
  for (size_t i = 0; i < procedure.calls.size(); ++i)
    call_entries_[static_cast<uint16_t>(layout.call_offset(i))] = static_cast<int>(i);
  slot_base_ = static_cast<uint16_t>(layout.parameters_start());
  size_t parameters = procedure.parameter_types.size();
  for (size_t i = 0; i < parameters; ++i) {
    Slot s;
    s.kind = Slot::Kind::Parameter;
    s.index = static_cast<unsigned>(i);
    uint8_t code = procedure.parameter_types[parameters - 1 - i];
    s.type = type_of(code);
    s.array = (code & 0x80) != 0;
    if ((code & 0x7F) > 3) b.note("a parameter type code is not 0 to 3");
    parameters_.push_back(s);
  }
  for (size_t i = 0; i < procedure.externals.size(); ++i) {
    const ExternalReference& e = procedure.externals[i];
    Slot s;
    s.kind = Slot::Kind::External;
    s.index = static_cast<unsigned>(i);
    s.type = type_of(e.type);
    s.array = (e.type & 0x80) != 0;
    s.name = e.name;
    if ((e.type & 0x7F) > 3) b.note("an external's type code is not 0 to 3");
    externals_.push_back(s);
  }
  for (const StringFixup& f : procedure.strings) b.strings[f.offset] = f.length;
  for (const ArrayFixup& f : procedure.arrays) b.arrays[f.offset] = f.count;
  for (const StringFixup& f : procedure.strings) {
    if (f.length == 0)
      b.note("the string at frame offset " + frame_offset(f.offset + 1u) + " has a maximum length of 0");
  }
  for (const ArrayFixup& f : procedure.arrays) {
    if (f.count == 0 || f.count > kMaxArrayElements)
      b.note("the array at frame offset " + frame_offset(f.offset + 2u) + " has " + std::to_string(f.count) +
             " elements, where a declaration gives 1 to " + std::to_string(kMaxArrayElements));
  }
}

// The globals, from the header, stored in declaration order from the start
// of the variables; the locals start where they end.
void FrameMap::map_globals(const Procedure& procedure, Build& b) {
  unsigned position = FrameLayout(procedure).variables_start();
  for (const GlobalDeclaration& g : procedure.globals) {
    Variable v;
    v.origin = Variable::Origin::Global;
    v.offset = g.offset;
    v.type = type_of(g.type);
    v.array = (g.type & 0x80) != 0;
    v.name = g.name;
    if ((g.type & 0x7F) > 3) b.note("a global's type code is not 0 to 3");
    if (!b.fix(v)) b.note("global " + g.name + " has no fixup for its length or size");
    if (v.start != position) b.note("global " + g.name + " is not stored in declaration order");
    position = v.start + v.size;
    globals_at_.emplace(v.offset, globals_.size());
    globals_.push_back(v);
  }
  b.locals_start = static_cast<uint16_t>(position);
}

// The locals the code's direct accesses show, each access checked against
// what it reaches (a slot, a global, a local of one type).
void FrameMap::map_accessed(const std::vector<Access>& accesses, Build& b) {
  for (const Access& a : accesses) {
    if (a.indirect) {
      const Slot* s = slot(a.offset);
      if (s == nullptr) {
        b.note("an indirect access that is not on a parameter or external slot", a.code_offset);
      } else if (s->type != a.type || s->array != a.array) {
        b.note("an access that does not match the type of " +
                   (s->kind == Slot::Kind::Parameter ? "parameter " + std::to_string(s->index + 1)
                                                     : "external " + s->name),
               a.code_offset);
      }
      continue;
    }
    auto at = globals_at_.find(a.offset);
    if (at != globals_at_.end()) {
      Variable* g = &globals_[at->second];
      if (g->type != a.type || g->array != a.array) {
        b.note("an access that does not match the type of global " + g->name, a.code_offset);
      }
      g->used = true;
      continue;
    }
    if (a.offset < b.locals_start) {
      b.note("an access that is not on a variable", a.code_offset);
      continue;
    }
    auto f = b.found.find(a.offset);
    if (f != b.found.end()) {
      if (f->second.type != a.type || f->second.array != a.array) {
        b.note("the frame offset " + frame_offset(a.offset) + " is used with two types", a.code_offset);
      }
      continue;
    }
    Variable v;
    v.offset = a.offset;
    v.type = a.type;
    v.array = a.array;
    v.used = true;
    if (!b.fix(v)) {
      b.note(
          "the variable at frame offset " + frame_offset(a.offset) + " has no fixup for its length or size",
          a.code_offset);
      continue;
    }
    b.found[a.offset] = v;
  }
}

// The locals known only from their fixups (strings and arrays never used;
// a numeric array's type from the room it takes), and every local in the
// order of the frame.
std::vector<Variable> FrameMap::map_unused(const Procedure& procedure, Build& b) {
  for (const auto& [at, length] : b.strings) {
    if (b.used_strings.count(at) != 0) continue;
    Variable v;
    v.offset = static_cast<uint16_t>(at + 1);
    v.type = ValueType::String;
    v.array = b.arrays.count(static_cast<uint16_t>(at - 2)) != 0 &&
              b.used_arrays.count(static_cast<uint16_t>(at - 2)) == 0;
    if (!b.fix(v)) continue;
    b.found[v.offset] = v;
  }
  std::vector<uint16_t> untyped;  // numeric arrays never used: type from the room they take
  for (const auto& [at, count] : b.arrays) {
    if (b.used_arrays.count(at) != 0) continue;
    Variable v;
    v.offset = static_cast<uint16_t>(at + 2);
    v.type = ValueType::Int;
    v.array = true;
    if (!b.fix(v)) continue;
    b.found[v.offset] = v;
    untyped.push_back(v.offset);
  }
  std::vector<Variable> ordered;
  for (auto& [offset, v] : b.found) ordered.push_back(v);
  std::sort(ordered.begin(), ordered.end(),
            [](const Variable& x, const Variable& y) { return x.start < y.start; });
  unsigned frame_end = procedure.frame_size;
  for (size_t i = 0; i < ordered.size(); ++i) {
    Variable& v = ordered[i];
    if (std::find(untyped.begin(), untyped.end(), v.offset) == untyped.end() || v.count == 0) continue;
    unsigned room = (i + 1 < ordered.size() ? ordered[i + 1].start : frame_end) - v.start - 2u;
    for (ValueType t : {ValueType::Float, ValueType::Long, ValueType::Int}) {
      if (room == v.count * words_of(t).size) {
        v.type = t;
        break;
      }
    }
    place(v);
  }
  return ordered;
}

// The locals laid out in order, the gaps filled with unused simple locals.
void FrameMap::lay_out_locals(const Procedure& procedure, const std::vector<Variable>& ordered, Build& b) {
  auto filler = [&](unsigned at, unsigned size) {
    while (size >= 2) {
      unsigned piece = size >= 8 ? 8 : size >= 4 ? 4 : 2;
      Variable v;
      v.offset = static_cast<uint16_t>(at);
      v.start = v.offset;
      v.size = static_cast<uint16_t>(piece);
      v.type = piece == 8 ? ValueType::Float : piece == 4 ? ValueType::Long : ValueType::Int;
      locals_.push_back(v);
      at += piece;
      size -= piece;
    }
    if (size != 0) b.note("the frame has a gap of one byte at frame offset " + frame_offset(at));
  };
  unsigned position = b.locals_start;
  unsigned frame_end = procedure.frame_size;
  for (const Variable& v : ordered) {
    if (v.start < position) {
      b.note("the variables at frame offset " + frame_offset(v.offset) + " overlap");
      continue;
    }
    filler(position, v.start - position);
    locals_.push_back(v);
    position = v.start + v.size;
  }
  if (position > frame_end) {
    b.note("the variables end past the frame size");
  } else {
    filler(position, frame_end - position);
  }
  for (size_t i = 0; i < locals_.size(); ++i) locals_at_.emplace(locals_[i].offset, i);
}

const Variable* FrameMap::direct(uint16_t offset) const {
  // Only exact offsets match, so an address inside an array or string gives null. The pointer
  // refers into the vector and lasts only while that is not resized.
  if (auto g = globals_at_.find(offset); g != globals_at_.end()) return &globals_[g->second];
  if (auto l = locals_at_.find(offset); l != locals_at_.end()) return &locals_[l->second];
  return nullptr;
}

const Slot* FrameMap::slot(uint16_t offset) const {
  // Slots are two bytes wide, so an odd distance from the base is no slot. With two parameters,
  // base + 2 is the second parameter and base + 4 the first external.
  if (offset < slot_base_ || (offset - slot_base_) % 2 != 0) return nullptr;
  size_t index = (offset - slot_base_) / 2u;
  if (index < parameters_.size()) return &parameters_[index];
  index -= parameters_.size();
  if (index < externals_.size()) return &externals_[index];
  return nullptr;
}

int FrameMap::call_entry(uint16_t offset) const {
  // An offset that is not the first byte of an entry gives -1.
  auto it = call_entries_.find(offset);
  return it == call_entries_.end() ? -1 : it->second;
}

}  // namespace kestren::rebuild
