// Lines: padding and joining.
#include "source/layout.h"

#include <algorithm>
#include <iterator>
#include <queue>
#include <string_view>

#include "optable/keywords.h"
#include "optable/vocabulary.h"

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

// The keyword a statement begins with (None for another word): its first
// word in capitals, not copied past the longest keyword's length (an
// assignment's first word runs to the end of its line).
Keyword first_keyword(const std::string& text) {
  char word[16];
  size_t n = 0;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '(') break;
    if (n == sizeof word) return Keyword::None;
    word[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return keyword_of(std::string_view(word, n));
}

// LOCAL and GLOBAL lines: two of the same word are joined as one list.
std::string declaration_word(const SourceLine& l) {
  Keyword k = first_keyword(l.text);
  if (k != Keyword::Local && k != Keyword::Global) return std::string();
  std::string w = k == Keyword::Local ? "LOCAL" : "GLOBAL";
  return l.text.size() > w.size() && l.text[w.size()] == ' ' ? w : std::string();
}

// What kind of statement a line is, for joining statements of one kind:
// its keyword, or "=" for an assignment.
std::string kind_of(const std::string& text) {
  size_t end = 0;
  auto name_char = [](char c) { return is_name_char(c) || c == '.' || is_type_suffix(c); };
  while (end < text.size() && name_char(text[end])) ++end;
  if (end < text.size() && text[end] == '(') {
    int depth = 0;
    for (; end < text.size(); ++end) {
      if (text[end] == '(') ++depth;
      if (text[end] == ')' && --depth == 0) {
        ++end;
        break;
      }
    }
  }
  if (end > 0 && end < text.size() && text[end] == '=') return "=";
  return first_word(text);
}

// The spans of `from`, moved `by` columns on, added to `to`.
void move_spans(const std::vector<StatementSpan>& from, size_t by, std::vector<StatementSpan>& to) {
  for (StatementSpan span : from) {
    span.column += static_cast<uint32_t>(by);
    span.end_column += static_cast<uint32_t>(by);
    to.push_back(span);
  }
}

// `b` joined onto the end of `a`, in place: a line that takes many
// statements grows by appending, not by copying what it holds each time.
void join_onto(SourceLine& a, const SourceLine& b) {
  std::string word = declaration_word(a);
  if (!word.empty() && word == declaration_word(b)) {
    a.text += ",";
    a.text.append(b.text, word.size() + 1, std::string::npos);
  } else {
    a.text += " : ";
    a.text += b.text;
  }
  // A declaration has no code: only statements joined with " : " move theirs.
  move_spans(b.code, a.text.size() - b.text.size(), a.code);
  a.rem = b.rem;
  a.label = false;
  a.blank = false;
}

// A statement this short may share a line with another of its kind.
constexpr size_t kShort = 40;

}  // namespace

void join_lines(std::vector<SourceLine>& lines, size_t room) {
  if (room == 0) room = 1;
  if (lines.size() <= room) return;
  if (lines.size() > room + 256) {
    // Far too many for the room: equal shares, in one pass. Shares of
    // `share` lines can come out fewer than the room (300 lines in 29: 28
    // shares of 11), and a short procedure would leave the next PROC before
    // its line: then the shares are spread over every line of the room.
    const size_t n = lines.size();
    const size_t share = (n + room - 1) / room;
    const bool fills = (n + share - 1) / share == room;
    auto part = [&](size_t i) -> uint64_t { return fills ? i / share : static_cast<uint64_t>(i) * room / n; };
    std::vector<SourceLine> out;
    for (size_t i = 0; i < n; ++i) {
      if (i == 0 || part(i) != part(i - 1) || out.back().rem) {
        out.push_back(std::move(lines[i]));
      } else {
        join_onto(out.back(), lines[i]);
      }
    }
    lines = std::move(out);
    return;
  }
  // Where two neighbouring lines meet, how much joining them costs: their
  // length (the shortest go first), half that for short statements of one
  // kind or the lines of a declaration, nothing extra for the three lines of
  // a simple IF (IF c : s : ENDIF), and much more where the line would run
  // on from the end of a structure, into the start of the next, put a
  // structure's closing word after a statement, or a label after anything.
  const size_t n = lines.size();
  std::vector<Keyword> keyword(n);  // the keyword each line begins with
  for (size_t i = 0; i < n; ++i) keyword[i] = first_keyword(lines[i].text);
  auto opens = [&](size_t i) { return has_role(keyword[i], kOpensBlock); };
  auto closes = [&](size_t i) { return has_role(keyword[i], kClosesBlock); };
  std::vector<bool> simple_if(n, false);  // lines[i] is the IF of a simple IF
  for (size_t i = 0; i + 2 < n; ++i) {
    const SourceLine& c = lines[i];
    const SourceLine& s = lines[i + 1];
    const SourceLine& e = lines[i + 2];
    simple_if[i] = keyword[i] == Keyword::If && keyword[i + 2] == Keyword::EndIf && e.indent == c.indent &&
                   s.indent == c.indent + 1 && !s.label && !s.rem && !opens(i + 1) && !closes(i + 1);
  }
  // What joining lines x and x + 1 costs besides their length, and whether
  // their length counts half: facts of the two lines as they came, found
  // once for every join that may ask.
  std::vector<size_t> meeting(n - 1);
  std::vector<bool> halved(n - 1);
  for (size_t x = 0; x + 1 < n; ++x) {
    const SourceLine& a = lines[x];
    const SourceLine& b = lines[x + 1];
    bool declarations = !declaration_word(a).empty() && declaration_word(a) == declaration_word(b);
    bool one_kind = a.text.size() <= kShort && b.text.size() <= kShort && kind_of(a.text) == kind_of(b.text);
    halved[x] = declarations || one_kind;
    if (a.rem) {
      meeting[x] = SIZE_MAX;
      continue;
    }
    size_t extra = b.label ? 1000 : 0;
    bool in_simple_if = simple_if[x] || (x > 0 && simple_if[x - 1]);
    if (!in_simple_if) {
      if (closes(x)) extra += 500;
      if (opens(x + 1)) extra += 500;
      if (closes(x + 1)) extra += 500;
    }
    meeting[x] = extra;
  }
  // The parts, a list in line order, each known by its first line; the
  // cheapest meeting joined first (the earliest of equal ones), as long as
  // there are more parts than lines: a heap of meetings, each stamped so
  // that a meeting a join has changed is passed over.
  struct Part {
    SourceLine line;
    size_t last;             // its last line
    size_t next = SIZE_MAX;  // the first line of the part after it
    size_t prev = SIZE_MAX;
    unsigned stamp = 0;  // of its meeting with the next part
  };
  std::vector<Part> parts(n);
  for (size_t i = 0; i < n; ++i) {
    parts[i].line = std::move(lines[i]);
    parts[i].last = i;
    parts[i].next = i + 1 < n ? i + 1 : SIZE_MAX;
    parts[i].prev = i > 0 ? i - 1 : SIZE_MAX;
  }
  auto cost = [&](size_t first) -> size_t {  // of part `first` and the part after it
    const Part& a = parts[first];
    const Part& b = parts[a.next];
    size_t extra = meeting[a.last];
    if (extra == SIZE_MAX) return SIZE_MAX;
    size_t length = a.line.text.size() + b.line.text.size();
    if (halved[a.last]) length /= 2;
    return length + extra;
  };
  struct Meeting {
    size_t cost, first;
    unsigned stamp;
    bool operator>(const Meeting& o) const { return cost != o.cost ? cost > o.cost : first > o.first; }
  };
  std::priority_queue<Meeting, std::vector<Meeting>, std::greater<Meeting>> heap;
  for (size_t i = 0; i + 1 < n; ++i) heap.push({cost(i), i, 0});
  size_t count = n;
  while (count > room && !heap.empty()) {
    Meeting m = heap.top();
    heap.pop();
    Part& a = parts[m.first];
    if (m.stamp != a.stamp || a.next == SIZE_MAX) continue;
    if (m.cost == SIZE_MAX) break;
    Part& b = parts[a.next];
    bool label = a.line.label;
    join_onto(a.line, b.line);
    a.line.label = label;
    a.last = b.last;
    a.next = b.next;
    if (b.next != SIZE_MAX) parts[b.next].prev = m.first;
    b.next = SIZE_MAX;  // b is part of a now: its meeting is no more
    ++b.stamp;
    --count;
    if (a.next != SIZE_MAX) heap.push({cost(m.first), m.first, ++a.stamp});
    if (a.prev != SIZE_MAX) {
      Part& p = parts[a.prev];
      heap.push({cost(a.prev), a.prev, ++p.stamp});
    }
  }
  lines.clear();
  for (size_t i = 0; i != SIZE_MAX; i = parts[i].next) lines.push_back(std::move(parts[i].line));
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
  int64_t written = 0;                     // lines written so far
  std::string prefix;                      // statements that must share the next PROC's line
  std::vector<StatementSpan> prefix_code;  // their spans, columns in `prefix`
  // Spans placed on the line about to be written, `by` columns on.
  auto place = [&](const std::vector<StatementSpan>& code, size_t by) {
    for (StatementSpan span : code) {
      span.line = static_cast<uint32_t>(written + 1);
      span.column += static_cast<uint32_t>(by + 1);
      span.end_column += static_cast<uint32_t>(by + 1);
      spans.push_back(span);
    }
  };
  for (size_t s = 0; s < segments.size(); ++s) {
    Segment& seg = segments[s];
    // Where the lines before it leave no room for this one, or it comes
    // before them.
    if (seg.line >= 0 && written != seg.line) misplaced.push_back(s);
    // The statements waiting for a line go in front of this segment's first.
    bool after_prefix = !prefix.empty() && !seg.lines.empty();
    int64_t next = s + 1 < segments.size() ? segments[s + 1].line : -1;
    if (after_prefix && (next < 0 || next - written > 0)) {
      std::vector<StatementSpan> code = std::move(prefix_code);
      move_spans(seg.lines[0].code, prefix.size() + 3, code);
      seg.lines[0].code = std::move(code);
      seg.lines[0].text = prefix + " : " + seg.lines[0].text;
      prefix.clear();
      prefix_code.clear();
      after_prefix = false;
    }
    // Taken out of the segment: each segment's lines are freed once written.
    std::vector<SourceLine> all = std::move(seg.lines);
    size_t main = all.size();
    all.insert(all.end(), std::make_move_iterator(seg.tail.begin()), std::make_move_iterator(seg.tail.end()));
    seg.tail.clear();
    if (next >= 0) {
      int64_t room = next - written;
      if (room <= 0) {
        // No line left: everything goes in front of the next PROC, after
        // what waits already (appended to it, so that many segments in a
        // row cost their length, not the length of all before them).
        join_lines(all, 1);
        if (!all.empty()) {
          if (all[0].rem) {
            size_t indent = static_cast<size_t>(all[0].indent);
            out.append(indent, '\t');
            size_t by = indent;
            if (after_prefix) {
              place(prefix_code, indent);
              by += prefix.size() + 3;
              out += prefix;
              out += " : ";
              prefix.clear();
              prefix_code.clear();
            }
            place(all[0].code, by);
            out += all[0].text;
            out += '\n';
            ++written;
          } else if (after_prefix) {
            move_spans(all[0].code, prefix.size() + 3, prefix_code);
            prefix += " : ";
            prefix += all[0].text;
          } else {
            size_t start = all[0].text.find_first_not_of('\t');
            prefix = start == std::string::npos ? std::string() : all[0].text.substr(start);
            prefix_code.clear();
            if (!prefix.empty()) {
              for (StatementSpan span : all[0].code) {
                span.column -= static_cast<uint32_t>(start);
                span.end_column -= static_cast<uint32_t>(start);
                prefix_code.push_back(span);
              }
            }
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
      if (!l.blank) place(l.code, static_cast<size_t>(l.indent));
      out += render(l);
      out += '\n';
      ++written;
    }
  }
  if (!prefix.empty()) {
    place(prefix_code, 0);
    out += prefix + "\n";
  }
  return out;
}

}  // namespace kestren::rebuild
