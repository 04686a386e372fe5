// Lines: padding and joining.
#include "source/layout.h"

#include <algorithm>
#include <iterator>

namespace kestren::rebuild {

namespace {

std::string render(const SourceLine& l) {
  if (l.blank) return {};
  return std::string(static_cast<size_t>(l.indent), '\t') + l.text;
}

// The first word of a statement, upper case.
std::string first_word(const std::string& text) {
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '(') break;
    word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return word;
}

bool opens_block(const std::string& text) {
  std::string w = first_word(text);
  return w == "IF" || w == "WHILE" || w == "DO" || w == "VECTOR" || w == "PROC" || w == "DECLARE";
}

bool closes_block(const std::string& text) {
  std::string w = first_word(text);
  return w == "ENDIF" || w == "ENDWH" || w == "UNTIL" || w == "ENDV" || w == "ENDP";
}

// The spans of `from`, moved `by` columns on, added to `to`.
void move_spans(const std::vector<StatementSpan>& from, size_t by, std::vector<StatementSpan>& to) {
  for (StatementSpan span : from) {
    span.column += static_cast<uint32_t>(by);
    span.end_column += static_cast<uint32_t>(by);
    to.push_back(span);
  }
}

SourceLine joined(const SourceLine& a, const SourceLine& b) {
  SourceLine l;
  l.indent = a.indent;
  l.text = a.text + " : " + b.text;
  l.rem = b.rem;
  l.code = a.code;
  move_spans(b.code, a.text.size() + 3, l.code);
  return l;
}

}  // namespace

void join_lines(std::vector<SourceLine>& lines, size_t room) {
  if (room == 0) room = 1;
  if (lines.size() <= room) return;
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
  // The neighbours whose joining costs least go first: their length, and
  // more where the line would run on past the end of a structure or into
  // the start of the next, or put a label after a statement.
  struct Part {
    SourceLine line;
    bool opens;   // its first statement starts a structure
    bool closes;  // its last statement ends one
  };
  std::vector<Part> parts;
  for (const SourceLine& l : lines) parts.push_back({l, opens_block(l.text), closes_block(l.text)});
  auto cost = [&](size_t i) -> size_t {
    const Part& a = parts[i];
    const Part& b = parts[i + 1];
    if (a.line.rem) return SIZE_MAX;
    return a.line.text.size() + b.line.text.size() + (a.closes ? 500 : 0) + (b.opens ? 500 : 0) +
           (b.line.label ? 1000 : 0);
  };
  std::vector<size_t> costs(parts.size() - 1);
  for (size_t i = 0; i + 1 < parts.size(); ++i) costs[i] = cost(i);
  while (parts.size() > room) {
    auto best = std::min_element(costs.begin(), costs.end());
    if (best == costs.end() || *best == SIZE_MAX) break;
    size_t i = static_cast<size_t>(best - costs.begin());
    bool label = parts[i].line.label;
    parts[i].line = joined(parts[i].line, parts[i + 1].line);
    parts[i].line.label = label;
    parts[i].closes = parts[i + 1].closes;
    parts.erase(parts.begin() + static_cast<long>(i) + 1);
    costs.erase(costs.begin() + static_cast<long>(i));
    if (i < costs.size()) costs[i] = cost(i);
    if (i > 0) costs[i - 1] = cost(i - 1);
  }
  lines.clear();
  for (Part& p : parts) lines.push_back(std::move(p.line));
}

std::string lay_out(std::vector<Segment> segments, std::vector<size_t>& misplaced,
                    std::vector<StatementSpan>& spans) {
  // The text in one piece of about its final size, not grown by doubling
  // (which holds three times the text at the last step): the lines, their
  // indentation and ends, and the blank lines before the last PROC.
  size_t size = segments.empty() ? 0 : static_cast<size_t>(std::max(segments.back().line, 0));
  for (const Segment& seg : segments) {
    for (const std::vector<SourceLine>* part : {&seg.lines, &seg.tail}) {
      for (const SourceLine& l : *part) size += l.text.size() + static_cast<size_t>(l.indent) + 1;
    }
  }
  std::string out;
  out.reserve(size + size / 64);
  int64_t written = 0;  // lines written so far
  std::string prefix;   // statements that must share the next PROC's line
  std::vector<StatementSpan> prefix_code;
  // A line's spans placed on the line about to be written.
  auto place = [&](const SourceLine& l) {
    size_t before = spans.size();
    move_spans(l.code, static_cast<size_t>(l.indent), spans);
    for (size_t k = before; k < spans.size(); ++k) {
      spans[k].line = static_cast<uint32_t>(written + 1);
      spans[k].column += 1;
      spans[k].end_column += 1;
    }
  };
  for (size_t s = 0; s < segments.size(); ++s) {
    Segment& seg = segments[s];
    // Where the lines before it leave no room for this one, or it comes
    // before them.
    if (seg.line >= 0 && written != seg.line) misplaced.push_back(s);
    if (!prefix.empty() && !seg.lines.empty()) {
      std::vector<StatementSpan> code = std::move(prefix_code);
      move_spans(seg.lines[0].code, prefix.size() + 3, code);
      seg.lines[0].code = std::move(code);
      seg.lines[0].text = prefix + " : " + seg.lines[0].text;
      prefix.clear();
      prefix_code.clear();
    }
    int64_t next = s + 1 < segments.size() ? segments[s + 1].line : -1;
    // Taken out of the segment: each segment's lines are freed once written.
    std::vector<SourceLine> all = std::move(seg.lines);
    size_t main = all.size();
    all.insert(all.end(), std::make_move_iterator(seg.tail.begin()), std::make_move_iterator(seg.tail.end()));
    seg.tail.clear();
    if (next >= 0) {
      int64_t room = next - written;
      if (room <= 0) {
        // No line left: everything goes in front of the next PROC.
        join_lines(all, 1);
        if (!all.empty()) {
          if (all[0].rem) {
            place(all[0]);
            out += render(all[0]) + "\n";
            ++written;
          } else {
            prefix = render(all[0]);
            size_t start = prefix.find_first_not_of('\t');
            prefix = start == std::string::npos ? std::string() : prefix.substr(start);
            prefix_code = std::move(all[0].code);
            if (prefix.empty()) prefix_code.clear();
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
      if (!l.blank) place(l);
      out += render(l);
      out += '\n';
      ++written;
    }
  }
  if (!prefix.empty()) {
    SourceLine last;
    last.code = std::move(prefix_code);
    place(last);
    out += prefix + "\n";
  }
  return out;
}

}  // namespace kestren::rebuild
