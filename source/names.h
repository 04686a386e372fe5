// Names the module does not keep (locals, parameters, labels, OPX
// procedures, constants) are made up; every made-up name is checked against
// the names the module does keep (globals, externals, procedures, OPX
// names) and the language's keywords, without regard to case or suffix.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "optable/opsource.h"

namespace kestren::rebuild {

class NameBook;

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
  // With a book, the name is entered in it as made up in `scope` (a
  // procedure's name, or "" for the module), and the book's new name for
  // it, when it has one, is taken and returned instead.
  std::string fresh(std::string base, std::string_view suffix);
  void keep_in(NameBook* book, std::string scope) {
    book_ = book;
    scope_ = std::move(scope);
  }

 private:
  std::set<std::string> names_;
  const NameSet* outer_ = nullptr;
  const OpSourceTable* table_ = nullptr;  // its keywords are taken too
  NameBook* book_ = nullptr;
  std::string scope_;
};

// A names file (--names): the names a person gives to made-up ones, a line
// each: "PROC.OLDNAME NEWNAME" for a procedure's parameters, locals and
// labels ("MAIN.l1A% count%", "MAIN.lbl34 retry"), "OLDNAME NEWNAME" for the
// module's OPX procedures and constants ("system_41& flash&"). Blank lines
// and lines starting with # are passed over.
struct Renaming {
  struct Entry {
    std::string procedure;  // as written; empty for the module's names
    std::string old_name;
    std::string new_name;
    unsigned line = 0;
  };
  std::vector<Entry> entries;
};

// Reads a names file; each line that cannot be read gives an error
// "LINE: message" and is left out.
Renaming parse_renaming(std::string_view text, std::vector<std::string>& errors);

// A made-up name as the source writes it, in its scope (a procedure's name,
// or "" for the module's names).
struct MadeUpName {
  std::string scope;
  std::string name;
};

// The made-up names of one rebuild, in the order they are made, and the
// renaming applied to them. A new name must be a name (letters, digits and
// _, not starting with a digit, at most 32 characters with its suffix), keep
// the old one's type suffix, and be free: no keyword, no name the module
// keeps or an included header declares, no other name of its procedure or
// of the module. Each error is "LINE: message" at the renaming's line.
class NameBook {
 public:
  // `previous`: the made-up names of a rebuild without the renaming, so
  // that a new name is checked against names made up after it.
  NameBook(const Renaming* renaming, const std::vector<MadeUpName>* previous, const OpSourceTable& table);
  // The name to write for `made_up` in `scope`; `in_use` holds the names
  // taken there so far.
  std::string give(const std::string& scope, const std::string& made_up, const NameSet& in_use);
  // A made-up name whose type suffix is known only later (an OPX
  // procedure's result).
  void set_suffix(const std::string& scope, const std::string& name, std::string_view suffix);
  // The renaming's lines that named no made-up name are errors too.
  void finish();
  const std::vector<MadeUpName>& made_up() const { return made_up_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  const Renaming* renaming_;
  const std::vector<MadeUpName>* previous_;
  NameSet keywords_;
  std::vector<MadeUpName> made_up_;
  std::vector<bool> used_;
  std::vector<std::string> errors_;
};

// The name without its type suffix and brackets, upper case.
std::string name_key(std::string_view name);

}  // namespace kestren::rebuild
