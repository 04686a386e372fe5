// The set of names in use, keywords included.
#include "source/names.h"

#include <algorithm>
#include <cctype>

#include "optable/keywords.h"
#include "optable/vocabulary.h"

namespace kestren::rebuild {

// Cuts at the first suffix, bracket or colon wherever it stands, so "count%()" and "Count&" both
// give "COUNT" and clash with each other. An empty name gives an empty key.
std::string name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (is_type_suffix(c) || c == '(' || c == ')' || c == ':') break;
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the cast first.
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

NameSet::NameSet(const OpSourceTable& table) : table_(&table) {
  // The language's own words (optable/keywords.h); the rows' keywords are
  // asked of the table (taken()).
  for (const KeywordWord& k : keyword_words)
    if (k.roles & kAvoided) take(k.word);
}

namespace {

// Whether a keyword of the table that starts with a letter has this key
// (see name_key): the table's keywords are letters and digits with at most
// a type suffix, so the table spells the key itself or the key and a suffix.
bool keyword_key(const OpSourceTable& table, const std::string& key) {
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
  if (!table.keyword_rows(key).empty()) return true;
  // The trailing blank is only a place for the suffix, overwritten on each turn of the loop.
  std::string suffixed = key + ' ';
  for (char suffix : type_suffixes) {
    suffixed.back() = suffix;
    if (!table.keyword_rows(suffixed).empty()) return true;
  }
  return false;
}

}  // namespace

void NameSet::take(std::string_view name) { names_.insert(name_key(name)); }

// Walks from this set out to the module's. A set built over another has no table of its own, so
// the table's keywords are found only when the walk reaches the set that was built with it.
bool NameSet::taken(std::string_view name) const {
  std::string key = name_key(name);
  for (const NameSet* set = this; set != nullptr; set = set->outer_) {
    if (set->names_.count(key) != 0) return true;
    if (set->table_ != nullptr && keyword_key(*set->table_, key)) return true;
  }
  return false;
}

std::string NameSet::fresh(std::string base, std::string_view suffix) {
  // The translator reads names of at most 32 characters, suffix included
  // (one without a suffix here may get one later: an OPX procedure's, from
  // its results): a longer one is cut, and where the cut name is taken a
  // number takes the place of its last characters.
  const size_t limit = 32 - std::max<size_t>(suffix.size(), 1);
  if (base.size() > limit) base.resize(limit);
  const std::string root = base;
  // With the suffix "%" the limit is 31. A shorter base grows by one "x" a turn; at the limit a
  // number is put in instead: a root of 31 characters becomes its first 30 and "1", and by the
  // tenth turn its first 29 and "10". Cutting from the root, not from the last try, keeps the
  // numbers from piling up.
  for (unsigned n = 1; taken(base); ++n) {
    if (base.size() < limit) {
      base += 'x';
    } else {
      std::string number = std::to_string(n);
      base = root.substr(0, limit > number.size() ? limit - number.size() : 0) + number;
    }
  }
  // Taken before the book is asked, so the made-up name stays reserved even when a new name
  // replaces it.
  take(base);
  std::string name = base + std::string(suffix);
  if (book_ != nullptr) {
    std::string given = book_->give(scope_, name, *this);
    if (given != name) take(given);
    name = std::move(given);
  }
  return name;
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the argument, which must outlive it.
std::string_view type_suffix(std::string_view name) {
  if (!name.empty() && is_type_suffix(name.back())) return name.substr(name.size() - 1);
  return {};
}

// A name as messages show it: its control bytes escaped, at most 64
// characters.
std::string shown(std::string_view name) {
  // The cut comes before the escaping, so the text can be longer than 64 characters: a byte 1B
  // alone shows as \x1b.
  std::string text;
  for (char c : name.substr(0, 64)) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      static const char digits[] = "0123456789abcdef";
      text += "\\x";
      text += digits[u >> 4];
      text += digits[u & 15];
    } else {
      text += c;
    }
  }
  if (name.size() > 64) text += "...";
  return "'" + text + "'";
}

std::string scope_words(const std::string& scope) {
  return scope.empty() ? "the module" : "procedure " + scope;
}

std::string suffix_words(std::string_view suffix) {
  if (suffix.empty()) return "no type suffix";
  return "the type suffix " + std::string(suffix);
}

}  // namespace

Renaming parse_renaming(std::string_view text, std::vector<std::string>& errors) {
  Renaming renaming;
  unsigned number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // On a last line without a line feed this passes the end of the text, which ends the loop.
    start = end + 1;
    // Blank and comment lines are counted too, so that the number in a message is the line's place
    // in the file.
    ++number;
    std::vector<std::string_view> words;
    for (size_t at = 0; at < line.size();) {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
      size_t from = at;
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
      if (at > from) words.push_back(line.substr(from, at - from));
    }
    if (words.empty() || words[0][0] == '#') continue;
    std::string where = std::to_string(number) + ": ";
    if (words.size() != 2) {
      errors.push_back(where + "expected OLDNAME NEWNAME or PROC.OLDNAME NEWNAME");
      continue;
    }
    Renaming::Entry entry;
    entry.line = number;
    std::string_view old_name = words[0];
    // Only the first point divides: "MAIN.l1A% count%" gives the procedure MAIN, the old name l1A%
    // and the new name count%. Whether the names are valid is left to NameBook::give.
    if (size_t dot = old_name.find('.'); dot != std::string_view::npos) {
      entry.procedure = std::string(old_name.substr(0, dot));
      old_name = old_name.substr(dot + 1);
      if (entry.procedure.empty() || old_name.empty()) {
        errors.push_back(where + "expected OLDNAME NEWNAME or PROC.OLDNAME NEWNAME");
        continue;
      }
    }
    entry.old_name = std::string(old_name);
    entry.new_name = std::string(words[1]);
    renaming.entries.push_back(std::move(entry));
  }
  return renaming;
}

NameBook::NameBook(const Renaming* renaming, const std::vector<MadeUpName>* previous,
                   const OpSourceTable& table)
    : renaming_(renaming), previous_(previous), keywords_(table) {
  // One flag for each entry, by the same index; finish() reports those still false.
  if (renaming_ != nullptr) used_.assign(renaming_->entries.size(), false);
}

std::string NameBook::give(const std::string& scope, const std::string& made_up, const NameSet& in_use) {
  // The original name is recorded, not the one that replaces it, so a list kept as `previous` for
  // another book can be matched against old names.
  made_up_.push_back({scope, made_up});
  if (renaming_ == nullptr) return made_up;
  const std::string key = name_key(made_up);
  for (size_t i = 0; i < renaming_->entries.size(); ++i) {
    const Renaming::Entry& e = renaming_->entries[i];
    // The suffix is left out of the match, so that an entry with the wrong one is found here and
    // gets its own message below.
    if (used_[i] || upper(e.procedure) != upper(scope) || name_key(e.old_name) != key) continue;
    // Set before the checks: an entry refused below has its error already, and finish() must not
    // add a second.
    used_[i] = true;
    // The made-up name's suffix: an OPX procedure's is known only from the
    // rebuild before.
    std::string_view suffix = type_suffix(made_up);
    if (previous_ != nullptr) {
      for (const MadeUpName& m : *previous_) {
        if (m.scope == scope && name_key(m.name) == key) suffix = type_suffix(m.name);
      }
    }
    std::string where = std::to_string(e.line) + ": ";
    std::string old_shown = shown(e.old_name);
    if (type_suffix(e.old_name) != suffix) {
      std::string base = made_up.substr(0, made_up.size() - type_suffix(made_up).size());
      errors_.push_back(where + old_shown + " is not a made-up name of " + scope_words(scope) + ": it is " +
                        shown(base + std::string(suffix)));
      return made_up;
    }
    const std::string& name = e.new_name;
    if (!is_name(name)) {
      errors_.push_back(where + shown(name) +
                        " is not a name: names are made of A-Z, 0-9 and _, with the type suffix, at most 32 "
                        "characters, not starting with a digit");
      return made_up;
    }
    if (type_suffix(name) != suffix) {
      errors_.push_back(where + shown(name) + " must have " + suffix_words(suffix) + ", as " + old_shown +
                        " has");
      return made_up;
    }
    // The new name takes the suffix `made_up` carries now. A local l1A% renamed to count% stays
    // count%, but an OPX procedure made up as system_41 and renamed to flash& is given as flash,
    // since opx_declarations prints the suffix after the name.
    const std::string new_key = name_key(name);
    std::string given =
        std::string(name.substr(0, name.size() - suffix.size())) + std::string(type_suffix(made_up));
    // This must come before the clash test: fresh() has already taken the made-up name, so its own
    // key would count as in use.
    if (new_key == key) return given;  // the same name spelt otherwise
    if (keywords_.taken(name)) {
      errors_.push_back(where + shown(name) + " is a keyword");
      return made_up;
    }
    bool clash = in_use.taken(name);
    if (!clash && previous_ != nullptr) {
      for (const MadeUpName& m : *previous_) {
        // A module name clashes with names in every scope, while names of two different procedures
        // do not clash. The names compared are the made-up ones, so a name that is itself being
        // renamed away still counts.
        if ((m.scope == scope || m.scope.empty() || scope.empty()) && name_key(m.name) == new_key)
          clash = true;
      }
    }
    if (clash) {
      errors_.push_back(where + shown(name) + " is already a name in " + scope_words(scope) +
                        " (a name the module keeps, an included header's, or another made-up one)");
      return made_up;
    }
    return given;
  }
  return made_up;
}

// The name must be given as it was made up, without a suffix: system_41 with "&" becomes
// system_41&, which a later book reads through `previous`.
void NameBook::set_suffix(const std::string& scope, const std::string& name, std::string_view suffix) {
  for (MadeUpName& m : made_up_) {
    if (m.scope == scope && m.name == name) m.name += std::string(suffix);
  }
}

void NameBook::finish() {
  if (renaming_ == nullptr) return;
  for (size_t i = 0; i < renaming_->entries.size(); ++i) {
    if (used_[i]) continue;
    const Renaming::Entry& e = renaming_->entries[i];
    errors_.push_back(std::to_string(e.line) + ": " + shown(e.old_name) + " is not a made-up name of " +
                      (e.procedure.empty() ? std::string("the module") : "procedure " + shown(e.procedure)));
  }
  std::stable_sort(errors_.begin(), errors_.end(),
                   [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
}

}  // namespace kestren::rebuild
