// The targets table's lookups.
#include "objfile/target.h"

namespace kestren {

// Looks up rows of the constant targets table by exact name or by layout and version; the rows
// live as long as the program.
const Target* find_target(std::string_view name) {
  for (const Target& target : targets) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

const Target& target_of(Layout layout, uint16_t translator) {
  const Target* last = nullptr;
  for (const Target& target : targets) {
    if (target.layout != layout) continue;
    if (target.translator == translator) return target;
    last = &target;
  }
  // Not null, because each Layout value has a row in targets.
  return *last;
}

}  // namespace kestren
