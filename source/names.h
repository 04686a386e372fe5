// Names the module does not keep (locals, parameters, labels, OPX
// procedures, constants) are made up; every made-up name is checked against
// the names the module does keep (globals, externals, procedures, OPX
// names) and the language's keywords, without regard to case or suffix.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "optable/opsource.h"

namespace kestren::rebuild {

class NameSet {
 public:
  // Starts with the keywords of the language and of the opcode table
  // (which must outlive it).
  explicit NameSet(const OpSourceTable& table);
  // A set of its own on top of `outer`, which it never changes and which
  // must outlive it (a procedure's names over the module's).
  explicit NameSet(const NameSet* outer) : outer_(outer) {}
  // Marks a name (suffix and brackets ignored) as taken.
  void take(std::string_view name);
  bool taken(std::string_view name) const;
  // `base` + `suffix`, or base with "x" appended until it is free; taken.
  std::string fresh(std::string base, std::string_view suffix);

 private:
  std::set<std::string> names_;
  const NameSet* outer_ = nullptr;
  const OpSourceTable* table_ = nullptr;  // its keywords are taken too
};

// The name without its type suffix and brackets, upper case.
std::string name_key(std::string_view name);

}  // namespace kestren::rebuild
