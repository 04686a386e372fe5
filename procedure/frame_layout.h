// Where the areas of a procedure's frame lie, from its tables. The frame
// starts with 18 fixed bytes (DECL_AREA_START); then the global name table,
// n + 4 bytes a GLOBAL (its name, a type code and a 16-bit offset); then one
// entry per call, n + 2 bytes (its name and the argument count); then a
// 2-byte slot per parameter, first parameter first; then a 2-byte slot per
// external; then the procedure's own variables. The translator lays frames
// out this way, and kestren-src and the stack-depth replay read them so.
// Each variable's storage is laid out as variable_storage() says.
// (The listing keeps its own arithmetic, in 16 bits, from the header's
// sizes: procheader.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objfile/module.h"
#include "optable/vocabulary.h"
#include "procedure/procheader.h"

namespace kestren {

// The storage of one variable, counted from its first byte: an array's
// 2-byte element count first (the array fixup), then a string's byte of
// maximum length (the string fixup), then the value, or the elements, that
// the code's operands name. A string takes its length and a byte of current
// length.
struct VariableStorage {
  uint32_t array_count = 0;    // arrays: where the element count lies (else 0)
  uint32_t string_length = 0;  // strings: where the maximum length lies (else 0)
  uint32_t value = 0;          // where the value lies (the variable's offset)
  uint32_t size = 0;           // the bytes it takes in all
};

constexpr VariableStorage variable_storage(ValueType type, bool array, uint32_t count, uint32_t length) {
  VariableStorage s;
  bool string = type == ValueType::String;
  uint32_t element = string ? length + 1 : words_of(type).size;
  if (array) s.value = 2;
  if (string) s.string_length = s.value++;
  s.size = s.value + (array ? count * element : element);
  return s;
}

class FrameLayout {
 public:
  // From the lengths of the GLOBALs' and the calls' names, in table order,
  // and the number of parameters and of externals.
  FrameLayout(const std::vector<size_t>& global_names, const std::vector<size_t>& call_names,
              size_t parameters, size_t externals);
  // From a procedure record's tables.
  explicit FrameLayout(const Procedure& procedure);

  // The byte size of the global name table.
  uint32_t declaration_size() const { return calls_start_ - DECL_AREA_START; }
  // The frame offset of call entry i, and the entry at an offset (-1 for
  // none).
  uint32_t call_offset(size_t i) const { return call_offsets_[i]; }
  int call_at(int64_t offset) const;
  // The byte size of the call entries.
  uint32_t call_size() const { return parameters_start_ - calls_start_; }
  // Where the parameter slots, the external slots and the procedure's own
  // variables start.
  uint32_t parameters_start() const { return parameters_start_; }
  uint32_t externals_start() const { return externals_start_; }
  uint32_t variables_start() const { return variables_start_; }
  // The slot of parameter i (first parameter first) and of external i.
  uint32_t parameter_offset(size_t i) const {
    return parameters_start_ + kSlotSize * static_cast<uint32_t>(i);
  }
  uint32_t external_offset(size_t i) const { return externals_start_ + kSlotSize * static_cast<uint32_t>(i); }
  static constexpr uint32_t kSlotSize = 2;

 private:
  uint32_t calls_start_ = DECL_AREA_START;
  std::vector<uint32_t> call_offsets_;
  uint32_t parameters_start_ = 0, externals_start_ = 0, variables_start_ = 0;
};

}  // namespace kestren
