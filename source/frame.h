// The frame map of one procedure: what lives at each frame offset, and the
// declarations that give the same frame when translated again.
//
// Frame layout: 18 fixed bytes; the global name table (name length + 4
// bytes per GLOBAL); the call table (name length + 2 per procedure called;
// CallProc's operand is an entry's offset); one 2-byte slot per parameter in
// source order, then per external in order of first use; then the storage
// of every GLOBAL in declaration order, then of every LOCAL in declaration
// order. A string's offset is its length byte, preceded by its maximum-
// length byte (a string fixup); an array's offset is its first element,
// preceded by its element count word (an array fixup) and, for a string
// array, the maximum-length byte.
//
// The module keeps no LOCAL names and no LOCAL declarations: locals come
// back from the offsets the code uses directly, from the fixups, and from
// the gaps between them (a never-used simple local shows only as a gap).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "optable/opsource.h"
#include "source/expression.h"

namespace kestren::rebuild {

// One variable access of the code: a frame offset with the opcode's type.
struct Access {
  uint16_t offset = 0;
  ValueType type = ValueType::Int;
  bool array = false;
  bool indirect = false;
  uint16_t code_offset = 0;
};

struct Variable {
  enum class Origin : uint8_t { Global, Local };
  Origin origin = Origin::Local;
  uint16_t offset = 0;  // as the code addresses it
  uint16_t start = 0;   // first byte of its storage (fixups included)
  uint16_t size = 0;    // bytes of storage
  ValueType type = ValueType::Int;
  bool array = false;
  uint16_t count = 0;  // array elements
  uint8_t length = 0;  // string maximum length
  bool used = false;
  std::string name;  // suffix included, no brackets
  // The declaration: "a%", "s$(10)", "n%(5)", "t$(3,10)".
  std::string declaration() const;
};

struct Slot {
  enum class Kind : uint8_t { Parameter, External };
  Kind kind = Kind::Parameter;
  unsigned index = 0;  // parameter in source order / external entry
  ValueType type = ValueType::Int;
  bool array = false;
  std::string name;
};

// Why a frame cannot be declared in source: the first reason, and the code
// offset of the access that shows it (none for the header's own tables and
// sizes).
struct FrameProblem {
  std::string reason;
  std::optional<uint16_t> code_offset;
  bool empty() const { return reason.empty(); }
};

class FrameMap {
 public:
  // Builds the map; `problem` gets a reason when the frame cannot be
  // declared in source (the map is still usable for the rest).
  FrameMap(const Procedure& procedure, const std::vector<Access>& accesses, FrameProblem& problem);

  // The variable at a direct offset, or null.
  const Variable* direct(uint16_t offset) const;
  // The parameter or external behind a slot offset, or null.
  const Slot* slot(uint16_t offset) const;
  // The offset of the call entry for a CallProc operand, or -1.
  int call_entry(uint16_t offset) const;

  const std::vector<Variable>& globals() const { return globals_; }
  const std::vector<Variable>& locals() const { return locals_; }
  const std::vector<Slot>& parameters() const { return parameters_; }
  const std::vector<Slot>& externals() const { return externals_; }

  // Names: assigned by the caller (synthetic ones for locals and parameters).
  std::vector<Variable>& mutable_locals() { return locals_; }
  std::vector<Slot>& mutable_parameters() { return parameters_; }

 private:
  // The map is built in phases over what one build holds (frame.cpp).
  struct Build;
  void map_slots(const Procedure& procedure, Build& b);
  void map_globals(const Procedure& procedure, Build& b);
  void map_accessed(const std::vector<Access>& accesses, Build& b);
  std::vector<Variable> map_unused(const Procedure& procedure, Build& b);
  void lay_out_locals(const Procedure& procedure, const std::vector<Variable>& ordered, Build& b);
  std::vector<Variable> globals_;
  std::vector<Variable> locals_;
  std::vector<Slot> parameters_;
  std::vector<Slot> externals_;
  std::map<uint16_t, int> call_entries_;
  std::map<uint16_t, size_t> globals_at_, locals_at_;  // offset -> index
  uint16_t slot_base_ = 0;
};

}  // namespace kestren::rebuild
