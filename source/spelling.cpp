// Character codes, masks and the headers' constants spelled as a person
// writes them.
#include "source/spelling.h"

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "source/literal.h"

namespace kestren::rebuild {

namespace {

// Where a value is one of a group of a header's constants, and the group:
// the CONSTs whose names start with one of its prefixes.
enum class Place : uint8_t {
  Key,    // a key code: compared with GET, KEY, MENU or DIALOG (or a
          // variable assigned from one), assigned to such a variable, or a
          // dBUTTONS key
  Event,  // compared with an element of an event array (the array that
          // GETEVENT32 or GETEVENTA32 fills)
  Style,  // gSTYLE's argument, or an operand of the OR that makes it
  Truth,  // assigned to or compared with a variable that holds a truth value
};

struct Group {
  Place place;
  std::vector<std::string_view> prefixes;
};

const Group kGroups[] = {
    {Place::Key, {"KKey", "KGetMenu"}},
    {Place::Event, {"KEv"}},
    {Place::Style, {"KgStyle"}},
    {Place::Truth, {"KTrue", "KFalse"}},
};

bool starts_with_word(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool integer_constant(const Expr& e) {
  return e.kind == Expr::Kind::Literal && (e.code == 0x4F || e.code == 0x28);
}
bool long_constant(const Expr& e) {
  return e.kind == Expr::Kind::Literal && (e.code == 0x5F || e.code == 0x63 || e.code == 0x29);
}

bool letter_or_digit(int64_t value) {
  return (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z');
}

bool hexadecimal(const Expr& e) {
  return (integer_constant(e) || long_constant(e)) && !e.text.empty() &&
         (e.text[0] == '$' || e.text[0] == '&');
}

// $hex or &hex for a constant that is not negative (negative ones are in
// hexadecimal already).
void as_hexadecimal(Expr& e) {
  if (e.value < 0) return;
  if (integer_constant(e)) e.text = std::string(1, '$').append(hex_digits(static_cast<uint32_t>(e.value)));
  if (long_constant(e)) e.text = std::string(1, '&').append(hex_digits(static_cast<uint32_t>(e.value)));
}

bool logical(const Expr& e) { return e.kind == Expr::Kind::Binary && (e.text == "AND" || e.text == "OR"); }
bool comparison(const Expr& e) {
  return e.kind == Expr::Kind::Binary && e.level == operator_levels().compare;
}
bool equality(const Expr& e) { return comparison(e) && (e.text == "=" || e.text == "<>"); }

bool character_function(const Expr& e) {
  return e.kind == Expr::Kind::Call && e.call_style == Expr::CallStyle::Function &&
         (e.text == "GET" || e.text == "KEY" || e.text == "ASC" || e.text == "MENU" || e.text == "DIALOG");
}

bool simple_integer(const Expr& e) {
  return e.kind == Expr::Kind::Variable && e.children.empty() && e.type == ValueType::Int;
}

bool truth_value(const Expr& e) { return integer_constant(e) && (e.value == -1 || e.value == 0); }

// The keyword of a statement ("mCARD" for mCARD "File",...), or empty.
std::string_view keyword_of(const Item& item) {
  const std::vector<Piece>& p = item.text.pieces;
  if (item.kind != Item::Kind::Statement || p.empty() || p[0].expr) return {};
  std::string_view text = p[0].text;
  return text.substr(0, text.find(' '));
}

class Respeller {
 public:
  Respeller(std::vector<Item>& items, const std::vector<HeaderConstant>& constants,
            const std::set<std::string>& locals, std::set<std::string>& included)
      : items_(items), constants_(constants), locals_(locals), included_(included) {}

  void run() {
    for (const Item& item : items_) {
      // Variables that hold characters: assigned from a character function.
      if (const Expr* target = assigned(item);
          target != nullptr && character_function(strip(*item.text.pieces[2].expr)))
        characters_.insert(target->text);
      // Event arrays: filled by GETEVENT32 and GETEVENTA32.
      std::string_view word = keyword_of(item);
      if (word == "GETEVENT32" || word == "GETEVENTA32") {
        for (const Piece& piece : item.text.pieces) {
          if (piece.expr && piece.expr->kind == Expr::Kind::Variable && piece.expr->type == ValueType::Long)
            events_.insert(piece.expr->text);
        }
      }
    }
    if (!constants_.empty()) find_truths();
    for (Item& item : items_) {
      if (const Expr* target = assigned(item); target != nullptr) {
        Expr& value = *strip(item.text.pieces[2].expr);
        if (characters_.count(target->text) != 0) key(value);
        if (truths_.count(target->text) != 0) name(value, Place::Truth);
      }
      statement_arguments(item);
      for (Piece& piece : item.text.pieces) {
        if (piece.expr) visit(piece.expr);
      }
    }
  }

 private:
  // The variable of an assignment statement (target "=" value), or null.
  static const Expr* assigned(const Item& item) {
    const std::vector<Piece>& p = item.text.pieces;
    if (item.kind != Item::Kind::Statement || p.size() != 3 || !p[0].expr || !p[2].expr || p[1].text != "=")
      return nullptr;
    const Expr& target = *p[0].expr;
    return target.left && target.kind == Expr::Kind::Variable ? &target : nullptr;
  }

  bool holds_character(const Expr& e) const {
    return character_function(e) || (e.kind == Expr::Kind::Variable && characters_.count(e.text) != 0);
  }

  bool event_element(const Expr& e) const {
    return e.kind == Expr::Kind::Variable && !e.children.empty() && events_.count(e.text) != 0;
  }

  // The one CONST of the place's group with the constant's type and value.
  const HeaderConstant* constant_for(const Expr& e, Place place) const {
    ValueType type = integer_constant(e) ? ValueType::Int
                     : long_constant(e)  ? ValueType::Long
                                         : ValueType::None;
    if (type == ValueType::None) return nullptr;
    const HeaderConstant* found = nullptr;
    for (const Group& group : kGroups) {
      if (group.place != place) continue;
      for (const HeaderConstant& c : constants_) {
        if (c.type != type || c.value != e.value) continue;
        bool in_group = false;
        for (std::string_view prefix : group.prefixes)
          in_group = in_group || starts_with_word(c.name, prefix);
        if (!in_group) continue;
        if (found != nullptr) return nullptr;  // two of the group fit: the number stays
        found = &c;
      }
    }
    return found;
  }

  // A header's CONST for a constant at `place`, where one fits.
  bool name(Expr& e, Place place) {
    const HeaderConstant* c = constant_for(e, place);
    if (c == nullptr) return false;
    e.text = c->name;
    included_.insert(c->file);
    return true;
  }

  // A key code: %a for a letter or digit, else a header's key CONST.
  void key(Expr& e) {
    if (integer_constant(e) && letter_or_digit(e.value)) {
      e.text = std::string(1, '%') + static_cast<char>(e.value);
      return;
    }
    name(e, Place::Key);
  }

  // The keys of mCARD and mCASC (title$,item$,key%,...) and of dBUTTONS
  // (prompt$,key%,...; a key may be negated), gSTYLE's style.
  void statement_arguments(Item& item) {
    std::string_view word = keyword_of(item);
    size_t first, step = 2;
    if (word == "mCARD" || word == "mCASC") {
      first = 2;
    } else if (word == "dBUTTONS") {
      first = 1;
    } else if (word == "gSTYLE") {
      first = 0;
      step = 1;
    } else {
      return;
    }
    size_t k = 0;
    for (Piece& piece : item.text.pieces) {
      if (!piece.expr) continue;
      if (k >= first && (k - first) % step == 0) {
        ExprPtr e = strip(piece.expr);
        if (word == "gSTYLE") {
          style(e);
        } else {
          if (word == "dBUTTONS" && e->kind == Expr::Kind::Unary && e->text == "-") e = strip(e->children[0]);
          key(*e);
        }
      }
      ++k;
    }
  }

  void style(const ExprPtr& e) {
    if (logical(*e) && e->text == "OR") {
      for (const ExprPtr& child : e->children) style(strip(child));
      return;
    }
    name(*e, Place::Style);
  }

  // Variables that hold a truth value: integers only assigned -1 or 0,
  // compared with them, or used as a condition.
  void find_truths() {
    std::set<std::string> seen, spoilt;
    std::function<void(const ExprPtr&)> uses = [&](const ExprPtr& expr) {
      const Expr& e = *strip(expr);
      if (equality(e)) {
        const Expr& l = strip(*e.children[0]);
        const Expr& r = strip(*e.children[1]);
        if (simple_integer(l) && truth_value(r)) return void(seen.insert(l.text));
        if (simple_integer(r) && truth_value(l)) return void(seen.insert(r.text));
      }
      if (e.kind == Expr::Kind::Unary && e.text == "NOT" && simple_integer(strip(*e.children[0])))
        return void(seen.insert(strip(*e.children[0]).text));
      if (e.kind == Expr::Kind::Variable) spoilt.insert(e.text);
      for (const ExprPtr& child : e.children) uses(child);
    };
    for (const Item& item : items_) {
      if (const Expr* target = assigned(item); target != nullptr) {
        const ExprPtr& value = item.text.pieces[2].expr;
        if (simple_integer(*target) && truth_value(strip(*value))) {
          seen.insert(target->text);
        } else {
          spoilt.insert(target->text);
          uses(value);
        }
        continue;
      }
      if (item.kind == Item::Kind::Condition && item.text.pieces.size() == 1 && item.text.pieces[0].expr &&
          simple_integer(strip(*item.text.pieces[0].expr))) {
        seen.insert(strip(*item.text.pieces[0].expr).text);
        continue;
      }
      // A condition's NOT v% is read by uses().
      for (const Piece& piece : item.text.pieces) {
        if (piece.expr) uses(piece.expr);
      }
    }
    for (const std::string& v : seen) {
      if (spoilt.count(v) == 0 && locals_.count(v) != 0) truths_.insert(v);
    }
  }

  // The operands of the chain of one operator (a OR b OR c) at `e`.
  static void chain(const Expr& e, std::vector<ExprPtr>& operands) {
    for (const ExprPtr& child : e.children) {
      ExprPtr node = strip(child);
      if (logical(*node) && node->text == e.text) {
        chain(*node, operands);
      } else {
        operands.push_back(node);
      }
    }
  }

  void visit(const ExprPtr& expr) {
    ExprPtr node = strip(expr);
    Expr& e = *node;
    if (logical(e)) {
      std::vector<ExprPtr> operands;
      chain(e, operands);
      bool hex = false;
      for (ExprPtr& o : operands) {
        if ((integer_constant(*o) || long_constant(*o)) && o->value >= 256) as_hexadecimal(*o);
        hex = hex || hexadecimal(*o);
      }
      for (ExprPtr& o : operands) {
        if (hex && (integer_constant(*o) || long_constant(*o))) as_hexadecimal(*o);
        visit(o);
      }
      return;
    }
    if (comparison(e)) {
      ExprPtr left = strip(e.children[0]);
      ExprPtr right = strip(e.children[1]);
      for (int side = 0; side < 2; ++side) {
        const Expr& other = side == 0 ? *right : *left;
        Expr& value = side == 0 ? *left : *right;
        if (holds_character(other)) key(value);
        if (event_element(other)) name(value, Place::Event);
        if (equality(e) && simple_integer(other) && truths_.count(other.text) != 0) name(value, Place::Truth);
      }
    } else if (e.kind == Expr::Kind::Call && e.call_style == Expr::CallStyle::Function && e.text == "CHR$" &&
               e.children.size() == 1) {
      Expr& code = *strip(e.children[0]);
      if (integer_constant(code) && letter_or_digit(code.value)) key(code);
    }
    for (const ExprPtr& child : e.children) visit(child);
  }

  std::vector<Item>& items_;
  const std::vector<HeaderConstant>& constants_;
  const std::set<std::string>& locals_;
  std::set<std::string>& included_;
  std::set<std::string> characters_;  // variables that hold characters
  std::set<std::string> events_;      // event arrays
  std::set<std::string> truths_;      // variables that hold truth values
};

}  // namespace

void respell_literals(std::vector<Item>& items, const std::vector<HeaderConstant>& constants,
                      const std::set<std::string>& locals, std::set<std::string>& included) {
  Respeller(items, constants, locals, included).run();
}

}  // namespace kestren::rebuild
