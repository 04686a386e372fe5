// Expression nodes and their printer.
#include "source/expression.h"

#include <algorithm>
#include <new>

namespace kestren::rebuild {

// The node's own type wins; the OPX function's result type is used only while that type is None.
ValueType Expr::value_type() const {
  if (opx && opx->result != ValueType::None && type == ValueType::None) return opx->result;
  return type;
}

// Reads the depth stored in each child and does not descend further, so children must be measured
// before their parent. A node without children gets 1. The make_ functions do not call this.
void Expr::measure() {
  uint16_t deepest = 0;
  for (const ExprPtr& child : children) deepest = std::max(deepest, child->depth);
  depth = static_cast<uint16_t>(deepest + 1);
}

namespace {

// The arena of the open scope, if any.
thread_local ExprArena* open_arena = nullptr;

// Nodes (and their shared counts) from an arena; nothing is given back one
// by one.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  ExprArena* arena;
  explicit ArenaAllocator(ExprArena* a) : arena(a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}
  T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, size_t) {}
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const {
    return arena == other.arena;
  }
  template <class U>
  bool operator!=(const ArenaAllocator<U>& other) const {
    return arena != other.arena;
  }
};

}  // namespace

void* ExprArena::allocate(size_t size, size_t align) {
  size_t at = (used_ + align - 1) / align * align;
  if (blocks_.empty() || at + size > kBlock) {
    if (size > kBlock) throw std::bad_alloc();
    blocks_.push_back(std::make_unique<unsigned char[]>(kBlock));
    at = 0;
  }
  used_ = at + size;
  return blocks_.back().get() + at;
}

ExprArena::Scope::Scope(ExprArena& arena) : outer_(open_arena) { open_arena = &arena; }

ExprArena::Scope::~Scope() { open_arena = outer_; }

ExprPtr make_expr() {
  if (open_arena == nullptr) return std::make_shared<Expr>();
  return std::allocate_shared<Expr>(ArenaAllocator<Expr>(open_arena));
}

ExprPtr make_literal(ValueType type, std::string text, uint16_t offset) {
  auto node = make_expr();
  node->kind = Expr::Kind::Literal;
  node->type = type;
  node->text = std::move(text);
  node->offset = offset;
  return node;
}

ExprPtr make_unary(std::string op, uint8_t level, ExprPtr operand, ValueType type, uint16_t offset) {
  auto node = make_expr();
  node->kind = Expr::Kind::Unary;
  node->level = level;
  node->type = type;
  node->text = std::move(op);
  node->children.push_back(std::move(operand));
  node->offset = offset;
  return node;
}

ExprPtr make_binary(std::string op, uint8_t level, bool right_assoc, ExprPtr left, ExprPtr right,
                    ValueType type, uint16_t offset) {
  auto node = make_expr();
  node->kind = Expr::Kind::Binary;
  node->type = type;
  node->text = std::move(op);
  node->level = level;
  node->right_assoc = right_assoc;
  node->children.reserve(2);
  node->children.push_back(std::move(left));
  node->children.push_back(std::move(right));
  node->offset = offset;
  return node;
}

ExprPtr make_conversion(ExprPtr operand, ValueType to, uint16_t offset) {
  auto node = make_expr();
  node->kind = Expr::Kind::Conversion;
  node->type = to;
  node->children.push_back(std::move(operand));
  node->offset = offset;
  return node;
}

// Passes through any number of nested conversions. The result refers into the caller's tree and is
// valid only as long as that node lives.
const Expr& strip(const Expr& expr) {
  const Expr* node = &expr;
  while (node->kind == Expr::Kind::Conversion) node = node->children[0].get();
  return *node;
}

// As above, but the returned pointer shares ownership, so the node survives the release of the
// conversions around it.
ExprPtr strip(const ExprPtr& expr) {
  ExprPtr node = expr;
  while (node->kind == Expr::Kind::Conversion) node = node->children[0];
  return node;
}

const OperatorLevels& operator_levels() {
  static const OperatorLevels levels = [] {
    const OpSourceTable& table = OpSourceTable::builtin();
    return OperatorLevels{table.precedence("**", Form::Binary), table.precedence("-", Form::Unary),
                          table.precedence("+", Form::Binary), table.precedence("=", Form::Compare)};
  }();
  return levels;
}

namespace {

constexpr uint8_t kPrimary = 0;
// The deepest expression that gets brackets for clarity.
constexpr uint16_t kClearDepth = 16;

// The binding level of a node as an operand: 0 for primaries, else its
// operator's precedence.
uint8_t level_of(const Expr& node) {
  switch (node.kind) {
    case Expr::Kind::Unary:
    case Expr::Kind::Binary: return node.level;
    default: return kPrimary;
  }
}

std::string bracket(const std::string& text) { return "(" + text + ")"; }

std::string print_list(const std::vector<ExprPtr>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += ',';
    text += print(*items[i]);
  }
  return text;
}

// An operand of a binary operator at `level`; `right` for the right-hand one.
std::string operand(const Expr& child, uint8_t level, bool right_assoc, bool right) {
  const Expr& node = strip(child);
  std::string text = print(node);
  if (node.kind == Expr::Kind::Percent) return bracket(text);
  uint8_t inner = level_of(node);
  if (node.kind == Expr::Kind::Unary) {
    // A prefix operator binds less tightly than **: (-a)**b; after **,
    // a**-b reads as intended, but brackets keep it plain.
    if (level == operator_levels().power) return bracket(text);
    // After + or - a sign gets a space: a- -b.
    if (right && node.text == "-" && level == operator_levels().add) return " " + text;
    return text;
  }
  if (inner == kPrimary) return text;
  if (inner > level) return bracket(text);
  if (inner == level) {
    bool needs = right_assoc ? !right : right;
    if (needs) return bracket(text);
  }
  return text;
}

bool logical(const Expr& node) {
  return node.kind == Expr::Kind::Binary && (node.text == "AND" || node.text == "OR");
}
bool comparison(const Expr& node) {
  return node.kind == Expr::Kind::Binary && node.level == operator_levels().compare;
}

// Whether `node` is a comparison or a chain of comparisons joined by `op`.
bool comparisons_only(const Expr& node, const std::string& op) {
  if (comparison(node)) return true;
  if (!logical(node) || node.text != op) return false;
  return comparisons_only(strip(*node.children[0]), op) && comparisons_only(strip(*node.children[1]), op);
}

// Brackets people write that the precedence does not need: around an AND
// inside an OR and the other way round, and around a comparison beside an
// operand that is not one: (a%=1) AND b%, but a%=1 AND b%=2 AND c%=3. Only
// in shallow expressions, so that they never take a source past the
// translator's nesting limit.
bool clarify(const Expr& operand, const Expr& other, const Expr& parent) {
  if (parent.depth > kClearDepth) return false;
  if (logical(operand)) return operand.text != parent.text;
  return comparison(operand) && !comparisons_only(other, parent.text);
}

}  // namespace

std::string print(const Expr& expr) {
  switch (expr.kind) {
    case Expr::Kind::Literal:
    case Expr::Kind::Field: return expr.text;
    case Expr::Kind::Variable:
      if (expr.children.empty()) return expr.text;
      if (expr.empty_index) return expr.text + "()";
      return expr.text + "(" + print(*expr.children[0]) + ")";
    case Expr::Kind::Conversion: return print(*expr.children[0]);
    case Expr::Kind::Hash: return std::string(1, '#').append(print(*expr.children[0]));
    case Expr::Kind::Unary: {
      const Expr& node = strip(*expr.children[0]);
      std::string text = print(node);
      uint8_t inner = level_of(node);
      // -a**b is -(a**b): a power needs no brackets under a prefix operator.
      bool plain = inner == kPrimary || inner == operator_levels().power;
      if (node.kind == Expr::Kind::Percent || node.kind == Expr::Kind::Unary) plain = false;
      if (!plain) text = bracket(text);
      if (expr.text == "-") return "-" + text;
      return expr.text + " " + text;
    }
    case Expr::Kind::Binary: {
      std::string left = operand(*expr.children[0], expr.level, expr.right_assoc, false);
      std::string right = operand(*expr.children[1], expr.level, expr.right_assoc, true);
      if (logical(expr)) {
        const Expr& l = strip(*expr.children[0]);
        const Expr& r = strip(*expr.children[1]);
        if (clarify(l, r, expr)) left = bracket(left);
        // A logical right operand is bracketed already (AND and OR share a
        // level and bind from the left).
        if (!logical(r) && clarify(r, l, expr)) right = bracket(right);
      }
      bool word = !expr.text.empty() && expr.text[0] >= 'A' && expr.text[0] <= 'Z';
      if (word) return left + " " + expr.text + " " + right;
      return left + expr.text + right;
    }
    case Expr::Kind::Percent: {
      // L op R%: R a primary or prefix expression, a space before the % so
      // that a name does not take it as its suffix.
      std::string left = operand(*expr.children[0], expr.level, false, false);
      const Expr& r = strip(*expr.children[1]);
      std::string right = print(r);
      if (level_of(r) != kPrimary || r.kind == Expr::Kind::Percent) right = bracket(right);
      return left + expr.text + right + " %";
    }
    case Expr::Kind::Call:
      switch (expr.call_style) {
        case Expr::CallStyle::Function:
          if (expr.children.empty()) return expr.text;
          return expr.text + "(" + print_list(expr.children) + ")";
        case Expr::CallStyle::Procedure: {
          std::string name = expr.text;
          if (expr.opx) name = expr.opx->name + type_suffix(expr.opx->result) + ":";
          if (expr.children.empty()) return name;
          return name + "(" + print_list(expr.children) + ")";
        }
        case Expr::CallStyle::ByName: {
          // children[0] is the name; the rest are the arguments.
          std::string text = expr.text + print(*expr.children[0]) + "):";
          if (expr.children.size() > 1) {
            std::vector<ExprPtr> rest(expr.children.begin() + 1, expr.children.end());
            text.append("(").append(print_list(rest)).append(")");
          }
          return text;
        }
      }
  }
  return {};
}

}  // namespace kestren::rebuild
