// Statements as text.
#include "source/printer.h"

namespace kestren::rebuild {

namespace {

// A listing line or a reason as the text of a REM: one line, whatever bytes
// the module's strings and names hold (control bytes as \xHH).
std::string one_line(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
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

void line(std::vector<SourceLine>& out, int indent, std::string text) {
  SourceLine l;
  l.text = std::move(text);
  l.indent = indent;
  out.push_back(std::move(l));
}

}  // namespace

void print_body(const std::vector<Node>& body, int indent, std::vector<SourceLine>& out,
                const std::function<std::vector<std::string>(const Item&)>& rem_lines) {
  for (const Node& n : body) {
    switch (n.kind) {
      case Node::Kind::Statement:
        line(out, indent, n.text.render());
        break;
      case Node::Kind::Label: {
        SourceLine l;
        l.text = n.label + "::";
        l.indent = indent > 0 ? indent - 1 : 0;
        l.label = true;
        out.push_back(std::move(l));
        break;
      }
      case Node::Kind::If:
        for (size_t b = 0; b < n.branches.size(); ++b) {
          line(out, indent, (b == 0 ? "IF " : "ELSEIF ") + n.branches[b].condition.render());
          print_body(n.branches[b].body, indent + 1, out, rem_lines);
        }
        if (n.has_else) {
          line(out, indent, "ELSE");
          print_body(n.else_body, indent + 1, out, rem_lines);
        }
        line(out, indent, "ENDIF");
        break;
      case Node::Kind::While:
        line(out, indent, "WHILE " + n.text.render());
        print_body(n.body, indent + 1, out, rem_lines);
        line(out, indent, "ENDWH");
        break;
      case Node::Kind::Do:
        line(out, indent, "DO");
        print_body(n.body, indent + 1, out, rem_lines);
        line(out, indent, "UNTIL " + n.text.render());
        break;
      case Node::Kind::Vector: {
        line(out, indent, "VECTOR " + n.text.render());
        std::string list;
        for (size_t i = 0; i < n.labels.size(); ++i) {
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
        line(out, indent, "GOTO " + n.label);
        break;
      case Node::Kind::Break:
        line(out, indent, "BREAK");
        break;
      case Node::Kind::Continue:
        line(out, indent, "CONTINUE");
        break;
      case Node::Kind::OnErr:
        line(out, indent, n.label.empty() ? "ONERR OFF" : "ONERR " + n.label);
        break;
      case Node::Kind::Bad: {
        SourceLine l;
        l.indent = indent;
        l.rem = true;
        std::string reason = !n.reason.empty() ? n.reason : n.item != nullptr ? n.item->reason : std::string();
        l.text = reason.empty() ? "REM cannot be written as OPL" : "REM cannot be written as OPL: " + one_line(reason);
        out.push_back(l);
        if (n.item != nullptr) {
          for (const std::string& text : rem_lines(*n.item)) {
            l.text = "REM " + one_line(text);
            out.push_back(l);
          }
        }
        break;
      }
      case Node::Kind::DefaultReturn:
        break;
    }
  }
}

}  // namespace kestren::rebuild
