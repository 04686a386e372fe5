// Character codes and masks spelled as a person writes them.
#include "source/spelling.h"

#include <set>
#include <string>
#include <string_view>

#include "source/literal.h"

namespace kestren::rebuild {

namespace {

bool integer_constant(const Expr& e) { return e.kind == Expr::Kind::Literal && (e.code == 0x4F || e.code == 0x28); }
bool long_constant(const Expr& e) {
  return e.kind == Expr::Kind::Literal && (e.code == 0x5F || e.code == 0x63 || e.code == 0x29);
}

bool letter_or_digit(int64_t value) {
  return (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z');
}

// %a for an integer constant that is a letter's or digit's code.
void as_character(Expr& e) {
  if (integer_constant(e) && letter_or_digit(e.value)) e.text = std::string(1, '%') + static_cast<char>(e.value);
}

bool hexadecimal(const Expr& e) {
  return (integer_constant(e) || long_constant(e)) && !e.text.empty() && (e.text[0] == '$' || e.text[0] == '&');
}

// $hex or &hex for a constant that is not negative (negative ones are in
// hexadecimal already).
void as_hexadecimal(Expr& e) {
  if (e.value < 0) return;
  if (integer_constant(e)) e.text = std::string(1, '$').append(hex_digits(static_cast<uint32_t>(e.value)));
  if (long_constant(e)) e.text = std::string(1, '&').append(hex_digits(static_cast<uint32_t>(e.value)));
}

bool logical(const Expr& e) { return e.kind == Expr::Kind::Binary && (e.text == "AND" || e.text == "OR"); }
bool comparison(const Expr& e) { return e.kind == Expr::Kind::Binary && e.level == operator_levels().compare; }

bool character_function(const Expr& e) {
  return e.kind == Expr::Kind::Call && e.call_style == Expr::CallStyle::Function &&
         (e.text == "GET" || e.text == "KEY" || e.text == "ASC" || e.text == "MENU" || e.text == "DIALOG");
}

class Respeller {
 public:
  explicit Respeller(std::vector<Item>& items) : items_(items) {}

  void run() {
    // Variables that hold characters: assigned from a character function.
    for (const Item& item : items_) {
      if (const Expr* target = assigned(item); target != nullptr && character_function(strip(*item.text.pieces[2].expr)))
        characters_.insert(target->text);
    }
    for (Item& item : items_) {
      if (const Expr* target = assigned(item); target != nullptr && characters_.count(target->text) != 0)
        as_character(*strip(item.text.pieces[2].expr));
      shortcut_keys(item);
      for (Piece& piece : item.text.pieces) {
        if (piece.expr) visit(piece.expr);
      }
    }
  }

 private:
  // The variable of an assignment statement (target "=" value), or null.
  static const Expr* assigned(const Item& item) {
    const std::vector<Piece>& p = item.text.pieces;
    if (item.kind != Item::Kind::Statement || p.size() != 3 || !p[0].expr || !p[2].expr || p[1].text != "=") return nullptr;
    const Expr& target = *p[0].expr;
    return target.left && target.kind == Expr::Kind::Variable ? &target : nullptr;
  }

  bool holds_character(const Expr& e) const {
    return character_function(e) || (e.kind == Expr::Kind::Variable && characters_.count(e.text) != 0);
  }

  // The keys of mCARD and mCASC (title$,item$,key%,...) and of dBUTTONS
  // (prompt$,key%,...).
  static void shortcut_keys(Item& item) {
    std::vector<Piece>& p = item.text.pieces;
    if (item.kind != Item::Kind::Statement || p.empty() || p[0].expr) return;
    std::string_view word = p[0].text;
    size_t first;
    if (word == "mCARD " || word == "mCASC ") {
      first = 2;
    } else if (word == "dBUTTONS ") {
      first = 1;
    } else {
      return;
    }
    size_t k = 0;
    for (Piece& piece : p) {
      if (!piece.expr) continue;
      if (k >= first && (k - first) % 2 == 0) as_character(*strip(piece.expr));
      ++k;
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
      if (holds_character(*left)) as_character(*right);
      if (holds_character(*right)) as_character(*left);
    } else if (e.kind == Expr::Kind::Call && e.call_style == Expr::CallStyle::Function && e.text == "CHR$" &&
               e.children.size() == 1) {
      as_character(*strip(e.children[0]));
    }
    for (const ExprPtr& child : e.children) visit(child);
  }

  std::vector<Item>& items_;
  std::set<std::string> characters_;
};

}  // namespace

void respell_literals(std::vector<Item>& items) { Respeller(items).run(); }

}  // namespace kestren::rebuild
