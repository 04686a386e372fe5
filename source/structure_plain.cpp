// The plain form of a procedure's control flow: the conditional jumps as
// they are, with no structure guessed. A forward conditional jump is
// IF c ... ENDIF with ENDIF at its target, a backward one DO ... UNTIL c
// with DO at its target, and every other jump a GOTO to a label. The
// translator writes exactly these bytes for them ([c] 5B→E body E: and
// T: body [c] 5B→T), so the form means what the code means wherever the
// regions of the jumps nest; a conditional jump whose region crosses
// another's is REM lines.
#include <algorithm>
#include <map>
#include <set>

#include "source/structure.h"

namespace kestren::rebuild {

namespace {

// The items a conditional jump spans: [lo, hi) in all, [inner_lo, inner_hi)
// inside the structure (the body).
struct Region {
  bool loop = false;  // DO ... UNTIL
  size_t head = 0;    // the condition's item
  size_t lo = 0, hi = 0;
  size_t inner_lo = 0, inner_hi = 0;
  std::vector<size_t> children;  // regions directly inside, by lo
};

class Plain {
 public:
  Plain(const std::vector<Item>& items, uint16_t code_length,
        const std::function<std::string(uint16_t)>& label_name)
      : items_(items), code_length_(code_length), label_name_(label_name) {}

  Structured run() {
    std::map<int32_t, size_t> index;
    for (size_t i = 0; i < items_.size(); ++i) index[items_[i].start] = i;
    index[code_length_] = items_.size();
    for (const Item& item : items_) {
      switch (item.kind) {
        case Item::Kind::Goto:
        case Item::Kind::OnErr:
          if (item.target >= 0) labels_.insert(item.target);
          break;
        case Item::Kind::Vector:
          for (int32_t t : item.targets) labels_.insert(t);
          break;
        default: break;
      }
    }
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (item.kind != Item::Kind::Condition) continue;
      auto at = index.find(item.target);
      if (at == index.end()) {
        rejected_[i] = "a condition that jumps where no statement starts";
        continue;
      }
      Region r;
      r.head = i;
      if (item.target > item.start) {
        r.lo = i;
        r.hi = at->second;
        r.inner_lo = i + 1;
        r.inner_hi = at->second;
      } else {
        r.loop = true;
        r.lo = at->second;
        r.hi = i + 1;
        r.inner_lo = at->second;
        r.inner_hi = i;
      }
      regions_.push_back(r);
    }
    nest();
    Structured result;
    result.body = emit(0, items_.size(), top_);
    // The return at ENDP, as the structured form writes it: left to the
    // translator, which adds it unless the body ends in a RETURN.
    std::vector<Node>& body = result.body;
    if (!items_.empty() && items_.back().kind == Item::Kind::ZeroReturn && !body.empty() &&
        body.back().item == &items_.back()) {
      const Node* previous = body.size() >= 2 ? &body[body.size() - 2] : nullptr;
      bool after_return =
          previous != nullptr && previous->kind == Node::Kind::Statement && previous->item != nullptr &&
          (previous->item->kind == Item::Kind::Return || previous->item->kind == Item::Kind::ZeroReturn);
      if (!after_return) body.back().kind = Node::Kind::DefaultReturn;
    }
    for (int32_t offset : labels_) {
      if (placed_.count(offset) == 0 && result.problem.empty()) {
        result.problem = "a jump to a place no label can mark";
        result.problem_offset = static_cast<uint16_t>(offset);
      }
    }
    for (const auto& [item, reason] : rejected_) {
      if (result.problem.empty()) {
        result.problem = reason;
        result.problem_offset = items_[item].jump;
      }
    }
    for (size_t i = 0; i < items_.size() && result.problem.empty(); ++i) {
      if (items_[i].kind == Item::Kind::Bad) {
        result.problem = items_[i].reason;
        result.problem_offset = items_[i].start;
      }
    }
    return result;
  }

 private:
  // Sorted by where they start, the longer first: each region goes inside
  // the innermost open one whose body holds it, or after it; one that
  // crosses an open region is rejected.
  void nest() {
    std::vector<size_t> order(regions_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const Region& x = regions_[a];
      const Region& y = regions_[b];
      if (x.lo != y.lo) return x.lo < y.lo;
      if (x.hi != y.hi) return x.hi > y.hi;
      return x.head < y.head;
    });
    std::vector<size_t> open;
    for (size_t k : order) {
      const Region& r = regions_[k];
      while (!open.empty() && regions_[open.back()].hi <= r.lo) open.pop_back();
      if (!open.empty()) {
        const Region& outer = regions_[open.back()];
        if (r.lo < outer.inner_lo || r.hi > outer.inner_hi) {
          rejected_[r.head] = "a condition whose jump crosses the structure of another";
          continue;
        }
      }
      (open.empty() ? top_ : regions_[open.back()].children).push_back(k);
      open.push_back(k);
    }
  }

  void label_at(std::vector<Node>& out, int32_t offset) {
    if (labels_.count(offset) == 0 || !placed_.insert(offset).second) return;
    out.push_back(label_node(static_cast<uint16_t>(offset), label_name_));
  }

  // A condition left over is one whose region crosses another's: REM lines.
  Node leaf(size_t i) {
    const Item& item = items_[i];
    Node n = item_node(item, label_name_);
    if (item.kind == Item::Kind::Condition) {
      n.kind = Node::Kind::Bad;
      n.text = Text();
      if (auto it = rejected_.find(i); it != rejected_.end()) n.reason = it->second;
    }
    return n;
  }

  std::vector<Node> emit(size_t lo, size_t hi, const std::vector<size_t>& children) {
    std::vector<Node> out;
    size_t next = 0;
    for (size_t i = lo; i < hi;) {
      label_at(out, items_[i].start);
      if (next < children.size() && regions_[children[next]].lo == i) {
        const Region& r = regions_[children[next++]];
        Node n;
        n.start = items_[i].start;
        if (r.loop) {
          n.kind = Node::Kind::Do;
          n.body = emit(r.inner_lo, r.inner_hi, r.children);
          // A jump to the UNTIL's condition: a label at the end of the body.
          label_at(n.body, items_[r.head].start);
          n.text = items_[r.head].text;
          n.inner_end = items_[r.head].start;
        } else {
          n.kind = Node::Kind::If;
          Node::Branch branch;
          branch.condition = items_[r.head].text;
          branch.body = emit(r.inner_lo, r.inner_hi, r.children);
          n.branches.push_back(std::move(branch));
        }
        out.push_back(std::move(n));
        i = r.hi;
        continue;
      }
      out.push_back(leaf(i));
      ++i;
    }
    if (hi == items_.size()) label_at(out, code_length_);
    return out;
  }

  const std::vector<Item>& items_;
  uint16_t code_length_;
  const std::function<std::string(uint16_t)>& label_name_;
  std::vector<Region> regions_;
  std::vector<size_t> top_;
  std::map<size_t, std::string> rejected_;  // condition item -> why it is REM lines
  std::set<int32_t> labels_;
  std::set<int32_t> placed_;
};

}  // namespace

Structured plain_structure(const std::vector<Item>& items, uint16_t code_length,
                           const std::function<std::string(uint16_t)>& label_name) {
  Plain plain(items, code_length, label_name);
  return plain.run();
}

}  // namespace kestren::rebuild
