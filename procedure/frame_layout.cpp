// The frame layout of a procedure (frame_layout.h).
#include "procedure/frame_layout.h"

#include <algorithm>

namespace kestren {

namespace {

std::vector<size_t> global_name_lengths(const Procedure& p) {
  std::vector<size_t> lengths;
  lengths.reserve(p.globals.size());
  for (const GlobalDeclaration& g : p.globals) lengths.push_back(g.name.size());
  return lengths;
}

std::vector<size_t> call_name_lengths(const Procedure& p) {
  std::vector<size_t> lengths;
  lengths.reserve(p.calls.size());
  for (const CallEntry& c : p.calls) lengths.push_back(c.name.size());
  return lengths;
}

}  // namespace

FrameLayout::FrameLayout(const std::vector<size_t>& global_names, const std::vector<size_t>& call_names,
                         size_t parameters, size_t externals) {
  // Each area starts where the one before it ends. With one global of 3 letters, one call of 5,
  // two parameters and one external: calls at 18 + 7 = 25, parameters at 32, externals at 36,
  // variables at 38.
  uint32_t at = DECL_AREA_START;
  for (size_t length : global_names) at += static_cast<uint32_t>(length) + 4;
  calls_start_ = at;
  call_offsets_.reserve(call_names.size());
  for (size_t length : call_names) {
    // An entry takes at least 2 bytes even with an empty name, so the offsets strictly increase,
    // as the binary search in call_at requires.
    call_offsets_.push_back(at);
    at += static_cast<uint32_t>(length) + 2;
  }
  parameters_start_ = at;
  externals_start_ = parameters_start_ + kSlotSize * static_cast<uint32_t>(parameters);
  variables_start_ = externals_start_ + kSlotSize * static_cast<uint32_t>(externals);
}

FrameLayout::FrameLayout(const Procedure& procedure)
    : FrameLayout(global_name_lengths(procedure), call_name_lengths(procedure),
                  procedure.parameter_types.size(), procedure.externals.size()) {}

int FrameLayout::call_at(int64_t offset) const {
  auto it = std::lower_bound(call_offsets_.begin(), call_offsets_.end(), offset,
                             [](uint32_t entry, int64_t wanted) { return entry < wanted; });
  // Only the exact start of an entry counts: with entries at 25 and 32, offset 32 gives 1, while
  // 28 finds 32 and gives -1. The end test must come first, before the iterator is read.
  if (it == call_offsets_.end() || *it != offset) return -1;
  return static_cast<int>(it - call_offsets_.begin());
}

}  // namespace kestren
