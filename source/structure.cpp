// Structuring: the translator's IF/WHILE/DO shapes matched over the items.
#include "source/structure.h"

#include <algorithm>
#include <map>

namespace kestren::rebuild {

Node item_node(const Item& item, const std::function<std::string(uint16_t)>& label_name) {
  Node n;
  n.start = item.start;
  n.item = &item;
  switch (item.kind) {
    case Item::Kind::Bad: n.kind = Node::Kind::Bad; break;
    case Item::Kind::Goto:
      n.kind = Node::Kind::Goto;
      n.label = label_name(static_cast<uint16_t>(item.target));
      break;
    case Item::Kind::OnErr:
      n.kind = Node::Kind::OnErr;
      if (item.target >= 0) n.label = label_name(static_cast<uint16_t>(item.target));
      break;
    case Item::Kind::Vector:
      n.kind = Node::Kind::Vector;
      n.text = item.text;
      for (int32_t t : item.targets) n.labels.push_back(label_name(static_cast<uint16_t>(t)));
      break;
    default:
      n.kind = Node::Kind::Statement;
      n.text = item.text;
      break;
  }
  return n;
}

Node label_node(uint16_t offset, const std::function<std::string(uint16_t)>& label_name) {
  Node l;
  l.kind = Node::Kind::Label;
  l.start = offset;
  l.label = label_name(offset);
  return l;
}

namespace {

// Deepest nesting of structures matched; real sources stay far below it.
constexpr int kMaxNesting = 100;
// ELSEs tried and given up for a GOTO, at most, in one procedure.
constexpr int kMaxRetries = 64;

class Structurer {
 public:
  Structurer(const std::vector<Item>& items, uint16_t code_length,
             const std::function<std::string(uint16_t)>& label_name)
      : items_(items), code_length_(code_length), label_name_(label_name) {
    for (size_t i = 0; i < items.size(); ++i) {
      index_[items[i].start] = i;
      if (items[i].kind == Item::Kind::Condition && items[i].target >= 0 && items[i].target <= items[i].start)
        backward_[items[i].target].push_back(i);
    }
  }

  Structured run();

 private:
  struct Loop {
    int32_t top, next, exit;  // T, the CONTINUE target, E
  };
  int32_t end_offset(size_t hi) const { return hi < items_.size() ? items_[hi].start : code_length_; }
  // Index of the item starting at `offset` within (lo, hi], hi for the end.
  size_t find(int32_t offset, size_t lo, size_t hi) const {
    if (offset == end_offset(hi)) return hi;
    auto it = index_.find(static_cast<uint16_t>(offset));
    if (it == index_.end() || it->second <= lo || it->second > hi) return SIZE_MAX;
    return it->second;
  }
  std::vector<Node> block(size_t lo, size_t hi);
  Node leaf(const Item& item);
  std::string label(int32_t offset) {
    labels_.insert(offset);
    return label_name_(static_cast<uint16_t>(offset));
  }
  void note(const Item& item, const std::string& reason) {
    ++notes_;
    if (problem_.empty()) {
      problem_ = reason;
      problem_offset_ = item.jump != 0 ? item.jump : item.start;
    }
  }
  void place(std::vector<Node>& nodes);
  static void merge_elseif(std::vector<Node>& nodes);

  const std::vector<Item>& items_;
  uint16_t code_length_;
  const std::function<std::string(uint16_t)>& label_name_;
  std::map<uint16_t, size_t> index_;
  // Conditions that jump back, by target, in code order (an UNTIL each).
  std::map<int32_t, std::vector<size_t>> backward_;
  std::vector<Loop> loops_;
  int depth_ = 0;
  std::set<int32_t> labels_;
  std::set<int32_t> placed_;
  std::string problem_;
  uint16_t problem_offset_ = 0;
  int notes_ = 0;    // problems met, counting those after the first
  int retries_ = 0;  // ELSEs tried and given up
};

// A GOTO to the innermost loop's exit or next test is its BREAK or CONTINUE;
// any other label an item names is one to place.
Node Structurer::leaf(const Item& item) {
  if (item.kind == Item::Kind::Goto && !loops_.empty() &&
      (item.target == loops_.back().exit || item.target == loops_.back().next)) {
    Node n;
    n.start = item.start;
    n.item = &item;
    n.kind = item.target == loops_.back().exit ? Node::Kind::Break : Node::Kind::Continue;
    return n;
  }
  return item_node(item, [this](uint16_t offset) { return label(offset); });
}

std::vector<Node> Structurer::block(size_t lo, size_t hi) {
  std::vector<Node> out;
  size_t i = lo;
  while (i < hi) {
    const Item& it = items_[i];
    // Structures nested deeper than any real source are left unmatched.
    bool nest = depth_ < kMaxNesting;
    // DO ... UNTIL: the farthest condition that jumps back to here.
    size_t until = SIZE_MAX;
    if (auto b = backward_.find(it.start); b != backward_.end() && nest) {
      auto k = std::lower_bound(b->second.begin(), b->second.end(), hi);
      if (k != b->second.begin() && *(k - 1) >= i) until = *(k - 1);
    }
    if (until != SIZE_MAX) {
      Node n;
      n.kind = Node::Kind::Do;
      n.start = it.start;
      n.inner_end = items_[until].start;
      n.tail_to = items_[until].end;
      loops_.push_back({it.start, items_[until].start, items_[until].end});
      ++depth_;
      n.body = block(i, until);
      --depth_;
      loops_.pop_back();
      n.text = items_[until].text;
      out.push_back(std::move(n));
      i = until + 1;
      continue;
    }
    if (it.kind != Item::Kind::Condition) {
      out.push_back(leaf(it));
      ++i;
      continue;
    }
    int32_t f = it.target;
    size_t fi = f > it.start && nest ? find(f, i, hi) : SIZE_MAX;
    if (fi == SIZE_MAX) {
      note(it, nest ? "a condition that jumps out of its structure" : "structures nested too deep");
      Node n;
      n.kind = Node::Kind::Bad;
      n.start = it.start;
      n.item = &it;
      out.push_back(std::move(n));
      ++i;
      continue;
    }
    const Item* before = fi - 1 > i ? &items_[fi - 1] : nullptr;
    // WHILE c ... ENDWH: the body ends in a jump back to the condition.
    if (before != nullptr && before->kind == Item::Kind::Goto && before->target == it.start) {
      Node n;
      n.kind = Node::Kind::While;
      n.start = it.start;
      n.text = it.text;
      n.inner_end = before->start;
      n.head_to = it.end;
      n.tail_to = before->end;
      loops_.push_back({it.start, it.start, f});
      ++depth_;
      n.body = block(i + 1, fi - 1);
      --depth_;
      loops_.pop_back();
      out.push_back(std::move(n));
      i = fi;
      continue;
    }
    Node n;
    n.kind = Node::Kind::If;
    n.start = it.start;
    Node::Branch branch;
    branch.condition = it.text;
    branch.from = it.start;
    branch.to = it.end;
    // ELSE: a body that ends in a jump forward within this block (to the
    // end of the ELSE body, which may be empty). A body
    // that is only that jump is the jump (IF c : BREAK : ENDIF) where it
    // is a loop's BREAK or CONTINUE, else an empty body before ELSE.
    size_t xi = SIZE_MAX;
    bool loop_jump = before != nullptr && !loops_.empty() &&
                     (before->target == loops_.back().exit || before->target == loops_.back().next);
    if (before != nullptr && (fi - 1 > i + 1 || !loop_jump) && before->kind == Item::Kind::Goto &&
        before->target >= f)
      xi = find(before->target, fi - 1, hi);
    // Not an ELSE where a condition in the body lands on its start: the IFs
    // end there together (IF a : IF b : CONTINUE : ENDIF : ENDIF), and the
    // jump before is the inner body's.
    for (size_t k = i + 1; xi != SIZE_MAX && k + 1 < fi; ++k)
      if (items_[k].kind == Item::Kind::Condition && items_[k].target == f) xi = SIZE_MAX;
    ++depth_;
    if (xi != SIZE_MAX) {
      // Tried as an ELSE; where that leaves jumps the bodies cannot hold
      // (IF c : GOTO into_a_loop : ENDIF), the jump is a GOTO instead.
      int notes = notes_;
      std::string problem = problem_;
      uint16_t problem_offset = problem_offset_;
      std::set<int32_t> labels = labels_;
      Node::Branch tried = branch;
      tried.else_jump = before->start;
      tried.else_to = before->end;
      tried.body = block(i + 1, fi - 1);
      std::vector<Node> else_body = block(fi, xi);
      // A bounded number of second tries, so that nested ones cannot
      // multiply the work.
      if (notes_ == notes || retries_ >= kMaxRetries) {
        n.branches.push_back(std::move(tried));
        n.has_else = true;
        n.else_body = std::move(else_body);
        --depth_;
        out.push_back(std::move(n));
        i = xi;
        continue;
      }
      ++retries_;
      notes_ = notes;
      problem_ = std::move(problem);
      problem_offset_ = problem_offset;
      labels_ = std::move(labels);
    }
    branch.body = block(i + 1, fi);
    --depth_;
    n.branches.push_back(std::move(branch));
    out.push_back(std::move(n));
    i = fi;
  }
  return out;
}

void Structurer::place(std::vector<Node>& nodes) {
  std::vector<Node> out;
  auto label_here = [&](std::vector<Node>& into, int32_t offset) {
    if (labels_.count(offset) == 0 || placed_.count(offset) != 0) return;
    placed_.insert(offset);
    into.push_back(label_node(static_cast<uint16_t>(offset), label_name_));
  };
  for (Node& n : nodes) {
    label_here(out, n.start);
    switch (n.kind) {
      case Node::Kind::While:
      case Node::Kind::Do:
        place(n.body);
        label_here(n.body, n.inner_end);
        break;
      case Node::Kind::If:
        for (Node::Branch& b : n.branches) {
          place(b.body);
          if (b.else_jump >= 0) label_here(b.body, b.else_jump);
        }
        place(n.else_body);
        break;
      default: break;
    }
    out.push_back(std::move(n));
  }
  nodes = std::move(out);
}

void Structurer::merge_elseif(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    // Children are folded first, so an inner IF already carries its whole ELSEIF chain when its
    // branches move up.
    merge_elseif(n.body);
    merge_elseif(n.else_body);
    for (Node::Branch& b : n.branches) merge_elseif(b.body);
    if (n.kind != Node::Kind::If) continue;
    while (n.has_else && n.else_body.size() == 1 && n.else_body[0].kind == Node::Kind::If) {
      // The inner node is moved out before else_body is assigned, because it lives in the vector
      // being replaced.
      Node inner = std::move(n.else_body[0]);
      for (Node::Branch& b : inner.branches) n.branches.push_back(std::move(b));
      n.has_else = inner.has_else;
      n.else_body = std::move(inner.else_body);
    }
  }
}

Structured Structurer::run() {
  Structured result;
  result.body = block(0, items_.size());
  // The return at ENDP: the translator adds it unless the body's last
  // statement is a RETURN.
  std::vector<Node>& body = result.body;
  if (!items_.empty()) {
    const Item& last = items_.back();
    if (last.kind == Item::Kind::ZeroReturn && !body.empty() && body.back().item == &last) {
      const Node* previous = body.size() >= 2 ? &body[body.size() - 2] : nullptr;
      bool after_return =
          previous != nullptr && previous->item != nullptr &&
          (previous->item->kind == Item::Kind::Return || previous->item->kind == Item::Kind::ZeroReturn);
      if (!after_return) body.back().kind = Node::Kind::DefaultReturn;
    } else if (last.kind != Item::Kind::Return && last.kind != Item::Kind::ZeroReturn &&
               last.kind != Item::Kind::Bad) {
      note(last, "the code does not end with a return");
    }
  }
  place(body);
  for (int32_t offset : labels_) {
    if (placed_.count(offset) == 0 && problem_.empty()) {
      problem_ = "a jump to a place no label can mark";
      problem_offset_ = static_cast<uint16_t>(offset);
    }
  }
  merge_elseif(body);
  result.problem = problem_;
  result.problem_offset = problem_offset_;
  return result;
}

}  // namespace

bool misnest_first_if(std::vector<Node>& body) {
  for (size_t i = 0; i < body.size(); ++i) {
    Node& n = body[i];
    if (n.kind == Node::Kind::If && !n.has_else && i + 1 < body.size() &&
        body[i + 1].kind == Node::Kind::Statement) {
      n.branches.back().body.push_back(std::move(body[i + 1]));
      body.erase(body.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
    for (Node::Branch& b : n.branches)
      if (misnest_first_if(b.body)) return true;
    if (misnest_first_if(n.body) || misnest_first_if(n.else_body)) return true;
  }
  return false;
}

// The nodes keep pointers into items, so the caller must keep that vector alive and unchanged
// while it uses the result.
Structured structure(const std::vector<Item>& items, uint16_t code_length,
                     const std::function<std::string(uint16_t)>& label_name) {
  Structurer s(items, code_length, label_name);
  return s.run();
}

}  // namespace kestren::rebuild
