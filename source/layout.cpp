// Lines: padding and joining.
#include "source/layout.h"

namespace kestren::rebuild {

namespace {

std::string render(const SourceLine& l) {
  if (l.blank) return {};
  return std::string(static_cast<size_t>(l.indent), '\t') + l.text;
}

SourceLine joined(const SourceLine& a, const SourceLine& b) {
  SourceLine l;
  l.indent = a.indent;
  l.text = a.text + (a.label ? " " : " : ") + b.text;
  l.rem = b.rem;
  return l;
}

}  // namespace

void join_lines(std::vector<SourceLine>& lines, size_t room) {
  if (room == 0) room = 1;
  if (lines.size() > room + 256) {
    // Far too many for the room: equal shares, in one pass.
    size_t share = (lines.size() + room - 1) / room;
    std::vector<SourceLine> out;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i % share == 0 || out.back().rem) {
        out.push_back(lines[i]);
      } else {
        out.back() = joined(out.back(), lines[i]);
      }
    }
    lines = std::move(out);
    return;
  }
  while (lines.size() > room) {
    size_t best = SIZE_MAX;
    size_t best_cost = SIZE_MAX;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      const SourceLine& a = lines[i];
      const SourceLine& b = lines[i + 1];
      if (a.rem) continue;
      size_t cost = a.text.size() + b.text.size();
      // A label after a statement only where nothing else fits.
      if (b.label) cost += 1000;
      if (cost < best_cost) {
        best_cost = cost;
        best = i;
      }
    }
    if (best == SIZE_MAX) return;
    lines[best] = joined(lines[best], lines[best + 1]);
    lines.erase(lines.begin() + static_cast<long>(best) + 1);
  }
}

std::string lay_out(std::vector<Segment> segments) {
  std::string out;
  int64_t written = 0;  // lines written so far
  std::string prefix;   // statements that must share the next PROC's line
  for (size_t s = 0; s < segments.size(); ++s) {
    Segment& seg = segments[s];
    if (!prefix.empty() && !seg.lines.empty()) {
      seg.lines[0].text = prefix + " : " + seg.lines[0].text;
      prefix.clear();
    }
    int64_t next = s + 1 < segments.size() ? segments[s + 1].line : -1;
    std::vector<SourceLine> all = seg.lines;
    size_t main = all.size();
    all.insert(all.end(), seg.tail.begin(), seg.tail.end());
    if (next >= 0) {
      int64_t room = next - written;
      if (room <= 0) {
        // No line left: everything goes in front of the next PROC.
        join_lines(all, 1);
        if (!all.empty()) {
          if (all[0].rem) {
            out += render(all[0]) + "\n";
            ++written;
          } else {
            prefix = render(all[0]);
            size_t start = prefix.find_first_not_of('\t');
            prefix = start == std::string::npos ? std::string() : prefix.substr(start);
          }
        }
        continue;
      }
      if (static_cast<int64_t>(all.size()) > room) {
        join_lines(all, static_cast<size_t>(room));
        main = all.size();
      } else {
        SourceLine blank;
        blank.blank = true;
        all.insert(all.begin() + static_cast<long>(std::min(main, all.size())),
                   static_cast<size_t>(room - static_cast<int64_t>(all.size())), blank);
      }
    }
    for (const SourceLine& l : all) {
      out += render(l);
      out += '\n';
      ++written;
    }
  }
  if (!prefix.empty()) out += prefix + "\n";
  return out;
}

}  // namespace kestren::rebuild
