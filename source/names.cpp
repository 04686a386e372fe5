// The set of names in use, keywords included.
#include "source/names.h"

#include <cctype>

namespace kestren::rebuild {

namespace {

// Words of the language that are not rows of the opcode table.
const char* const kWords[] = {
    "PROC", "ENDP", "LOCAL", "GLOBAL", "EXTERNAL", "DECLARE", "OPX", "END", "INCLUDE", "CONST", "APP", "ENDA",
    "IF", "ELSEIF", "ELSE", "ENDIF", "WHILE", "ENDWH", "DO", "UNTIL", "BREAK", "CONTINUE", "GOTO", "VECTOR",
    "ENDV", "RETURN", "ONERR", "OFF", "ON", "TRAP", "AND", "OR", "NOT", "BYREF", "CAPTION", "ICON", "FLAGS",
    "MIME", "REM", "PRINT", "LPRINT", "INPUT", "EDIT", "USE", "CREATE", "OPEN", "OPENR", "ADDR", "ALL",
};

}  // namespace

std::string name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '%' || c == '&' || c == '$' || c == '(' || c == ')' || c == ':') break;
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

NameSet::NameSet(const OpSourceTable& table) : table_(&table) {
  for (const char* word : kWords) take(word);
}

namespace {

// Whether a keyword of the table that starts with a letter has this key
// (see name_key): the table's keywords are letters and digits with at most
// a type suffix, so the table spells the key itself or the key and a suffix.
bool keyword_key(const OpSourceTable& table, const std::string& key) {
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
  if (!table.keyword_rows(key).empty()) return true;
  std::string suffixed = key + ' ';
  for (char suffix : {'%', '&', '$'}) {
    suffixed.back() = suffix;
    if (!table.keyword_rows(suffixed).empty()) return true;
  }
  return false;
}

}  // namespace

void NameSet::take(std::string_view name) { names_.insert(name_key(name)); }

bool NameSet::taken(std::string_view name) const {
  std::string key = name_key(name);
  for (const NameSet* set = this; set != nullptr; set = set->outer_) {
    if (set->names_.count(key) != 0) return true;
    if (set->table_ != nullptr && keyword_key(*set->table_, key)) return true;
  }
  return false;
}

std::string NameSet::fresh(std::string base, std::string_view suffix) {
  while (taken(base)) base += 'x';
  take(base);
  return base + std::string(suffix);
}

}  // namespace kestren::rebuild
