// Statements as text.
#include "source/printer.h"

namespace kestren::rebuild {

namespace {

// A listing line or a reason as the text of a REM: one line, whatever bytes
// the module's strings and names hold (control bytes as \xHH).
std::string one_line(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Bytes are read as unsigned, so those from 0x80 up do not count as negative: they pass through
  // unchanged instead of indexing `digits` out of range. A newline (0x0A) becomes \x0a, from
  // digits[0] and digits[10]; a tab stays.
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t') {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void line(std::vector<SourceLine>& out, int indent, std::string text, uint16_t from = 0, uint16_t to = 0) {
  out.push_back(code_line(std::move(text), indent, from, to));
}

}  // namespace

SourceLine code_line(std::string text, int indent, uint16_t from, uint16_t to) {
  SourceLine l;
  l.text = std::move(text);
  l.indent = indent;
  // The width is taken from `l.text`, since `text` has been moved from. The default range 0, 0
  // gives no span, which is how lines without code of their own, such as ENDIF or DO, are written.
  if (to > from) l.code.push_back(StatementSpan{0, 0, 0, static_cast<uint32_t>(l.text.size()), from, to});
  return l;
}

void print_body(const std::vector<Node>& body, int indent, std::vector<SourceLine>& out,
                const std::function<std::vector<std::string>(const Item&)>& rem_lines) {
  for (const Node& n : body) {
    switch (n.kind) {
      case Node::Kind::Statement:
        line(out, indent, n.text.render(), n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        break;
      case Node::Kind::Label: {
        SourceLine l;
        l.text = n.label + "::";
        // A label stands one level out from the statements around it, but never left of column 0,
        // and carries no code span.
        l.indent = indent > 0 ? indent - 1 : 0;
        l.label = true;
        out.push_back(std::move(l));
        break;
      }
      case Node::Kind::If:
        for (size_t b = 0; b < n.branches.size(); ++b) {
          // An ELSEIF's code is the jump to ENDIF before it and its condition.
          const Node::Branch& branch = n.branches[b];
          // With b = 1 and a jump at 40 closing branch 0, the ELSEIF line covers 40 up to its own
          // `to`; a negative `else_jump` means there is no such jump, and the condition's start is
          // used.
          uint16_t from = b > 0 && n.branches[b - 1].else_jump >= 0
                              ? static_cast<uint16_t>(n.branches[b - 1].else_jump)
                              : branch.from;
          line(out, indent, (b == 0 ? "IF " : "ELSEIF ") + branch.condition.render(), from, branch.to);
          print_body(branch.body, indent + 1, out, rem_lines);
        }
        if (n.has_else) {
          const Node::Branch& last = n.branches.back();
          line(out, indent, "ELSE", last.else_jump >= 0 ? static_cast<uint16_t>(last.else_jump) : 0,
               last.else_to);
          print_body(n.else_body, indent + 1, out, rem_lines);
        }
        line(out, indent, "ENDIF");
        break;
      case Node::Kind::While:
        line(out, indent, "WHILE " + n.text.render(), n.start, n.head_to);
        print_body(n.body, indent + 1, out, rem_lines);
        // The loop's code is split between its two lines: the head belongs to WHILE, and what
        // follows the body, from `inner_end` to `tail_to`, to ENDWH.
        line(out, indent, "ENDWH", static_cast<uint16_t>(n.inner_end), n.tail_to);
        break;
      case Node::Kind::Do:
        line(out, indent, "DO");
        print_body(n.body, indent + 1, out, rem_lines);
        line(out, indent, "UNTIL " + n.text.render(), static_cast<uint16_t>(n.inner_end), n.tail_to);
        break;
      case Node::Kind::Vector: {
        line(out, indent, "VECTOR " + n.text.render(), n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        std::string list;
        for (size_t i = 0; i < n.labels.size(); ++i) {
          // The length is tested before the label is added, so a label over 60 characters still
          // gets a line to itself. With six-character labels, eight and their commas make 56; a
          // ninth would make 62, so the line is written first, ending in its comma.
          if (!list.empty() && list.size() + n.labels[i].size() > 60) {
            line(out, indent + 1, list);
            list.clear();
          }
          list += n.labels[i];
          if (i + 1 < n.labels.size()) list += ",";
        }
        if (!list.empty()) line(out, indent + 1, list);
        line(out, indent, "ENDV");
        break;
      }
      case Node::Kind::Goto:
        line(out, indent, "GOTO " + n.label, n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        break;
      case Node::Kind::Break:
        line(out, indent, "BREAK", n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        break;
      case Node::Kind::Continue:
        line(out, indent, "CONTINUE", n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        break;
      case Node::Kind::OnErr:
        line(out, indent, n.label.empty() ? "ONERR OFF" : "ONERR " + n.label, n.item ? n.item->start : 0,
             n.item ? n.item->end : 0);
        break;
      case Node::Kind::Bad: {
        // The span starts with width 0 because the text is not known yet; it is widened below once
        // the REM text is set.
        SourceLine l = code_line("", indent, n.item ? n.item->start : 0, n.item ? n.item->end : 0);
        l.rem = true;
        std::string reason = !n.reason.empty()   ? n.reason
                             : n.item != nullptr ? n.item->reason
                                                 : std::string();
        l.text = reason.empty() ? "REM cannot be written as OPL"
                                : "REM cannot be written as OPL: " + one_line(reason);
        for (StatementSpan& span : l.code) span.end_column = static_cast<uint32_t>(l.text.size());
        // Copied, not moved: `l` is reused for the listing lines, so each of them keeps the item's
        // whole code range.
        out.push_back(l);
        if (n.item != nullptr) {
          for (const std::string& text : rem_lines(*n.item)) {
            l.text = "REM " + one_line(text);
            for (StatementSpan& span : l.code) span.end_column = static_cast<uint32_t>(l.text.size());
            out.push_back(l);
          }
        }
        break;
      }
      // Nothing is printed here; when this node ends the procedure's body, print_procedure gives
      // its code range to the ENDP line.
      case Node::Kind::DefaultReturn: break;
    }
  }
}

}  // namespace kestren::rebuild
