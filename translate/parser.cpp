// The parser: a recursive descent over the lexer's tokens, one statement at
// a time. After an error the rest of the line is skipped, so that one
// mistake gives one message.
#include "translate/parser.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "objfile/codepage.h"
#include "optable/vocabulary.h"
#include "progfile/editor_codes.h"
#include "translate/lexer.h"

namespace kestren::tran {
namespace {

// A CONST: its value as a literal of the name's type.
struct Constant {
  Position at;  // where it is declared
  // The type says which member counts: integer for Int and Long, number for Float, text for
  // String. The others keep their defaults.
  ValueType type = ValueType::Int;
  int64_t integer = 0;
  double number = 0;
  std::string text;
};

// Longest chain of INCLUDE files, and most INCLUDE statements followed in
// one translation (a file that includes itself twice would otherwise be
// read 2^16 times).
constexpr size_t kMaxIncludeDepth = 16;
constexpr size_t kMaxIncludes = 256;
// Deepest nesting of blocks the parser follows.
constexpr int kMaxDepth = 200;
// The checker and the code generator recurse as deep as the tallest
// expression (kMaxExpressionHeight). The deepest the expression parser
// recurses: a level of the tree takes up to five of its calls
// (-(NOT (...))). Both limits keep the stack that translating an expression
// takes under about 2 MiB.
constexpr int kMaxExpressionDepth = 5 * static_cast<int>(kMaxExpressionHeight) + 8;

// Names arrive in upper case with their suffix, so testing A to Z is enough, and A% fails by its
// length.
bool is_logical_file(const Token& t) {
  return t.kind == Tok::Name && t.text.size() == 1 && t.text[0] >= 'A' && t.text[0] <= 'Z';
}

class Parser {
 public:
  Parser(const OpSourceTable& table, Diagnostics& diagnostics, const IncludeLoader& loader,
         const ItemSink& sink, const ParseSettings& settings)
      : table_(table), diagnostics_(diagnostics), loader_(loader), sink_(sink), settings_(settings) {
    // The binding levels of the binary operators, from the table's
    // precedence (1 binds tightest): here higher binds tighter, AND and OR
    // lowest at 1.
    for (size_t op = 0; op < std::size(operator_keywords); ++op)
      for (const OpSource* row : table_.keyword_rows(operator_keywords[op]))
        if ((row->form == Form::Binary || row->form == Form::Compare) && levels_[op] == 0)
          levels_[op] = static_cast<uint8_t>(7 - row->precedence);
  }

  ModuleSyntax parse(std::string text, SourceForm form) {
    push_source(std::move(text), form, 0, diagnostics_.file_name(0));
    advance();
    parse_top(true);
    return std::move(module_);
  }

 private:
  struct Source {
    std::shared_ptr<const std::string> text;
    Lexer lexer;
    uint16_t file;
    std::string name;
    Source(std::shared_ptr<const std::string> t, SourceForm form, uint16_t f, std::string n)
        : text(std::move(t)), lexer(*text, form), file(f), name(std::move(n)) {}
  };

  // ---- Tokens ------------------------------------------------------------

  // A file's text as the lexer reads it: code page 1252 bytes. A text file
  // of well-formed UTF-8 (after a byte order mark, which is skipped) is
  // converted, unless every file is taken byte for byte; a character the
  // code page has no form of is an error, once a line. A device program
  // file's text is code page 1252 as it is.
  void push_source(std::string text, SourceForm form, uint16_t file, const std::string& name) {
    if (form == SourceForm::Text && settings_.detect_utf8) {
      std::string_view view = text;
      bool mark = view.substr(0, 3) == "\xEF\xBB\xBF";
      if (mark) view.remove_prefix(3);
      if (is_ascii(view)) {  // the same bytes in the code page
        if (mark) text.erase(0, 3);
      } else if (is_utf8(view)) {
        std::vector<Unconvertible> unconvertible;
        std::string converted = utf8_source_to_cp1252(view, unconvertible);
        uint32_t said_line = 0;
        for (const Unconvertible& u : unconvertible) {
          Position at = position_of(converted, u.offset, file);
          if (at.line == said_line) continue;
          said_line = at.line;
          std::string character;
          if (u.character >= 0x20) character = " (" + utf8_of(u.character) + ")";
          diagnostics_.error(at, "character " + code_point_name(u.character) + character +
                                     " is not in the device's code page (1252)");
        }
        text = std::move(converted);
      } else if (mark) {
        text.erase(0, 3);
      }
    }
    auto shared = std::make_shared<const std::string>(std::move(text));
    diagnostics_.set_file_text(file, shared,
                               form == SourceForm::Device ? static_cast<char>(kDeviceLineEnd) : '\n');
    sources_.push_back(std::make_unique<Source>(shared, form, file, name));
  }

  static Position position_of(const std::string& text, size_t offset, uint16_t file) {
    Position at{file, 1, 1};
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
    }
    return at;
  }

  static std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return out;
  }

  Token lex() {
    Source& s = *sources_.back();
    Token t = s.lexer.next();
    t.file = s.file;
    // A name's rows, found once: the parser asks whether it is reserved, a
    // statement or a function, often several times.
    if (t.kind == Tok::Name || t.kind == Tok::ProcName || t.kind == Tok::Label)
      t.rows = table_.keyword_rows(t.text);
    return t;
  }

  // The token after the current one, without moving on.
  Token peek() const {
    // The copy takes its own position along, so the real lexer stays where it is. The token
    // returned has no file number set, and an Error token is not reported; it serves for looking
    // at the kind and text.
    Lexer copy = sources_.back()->lexer;
    return copy.next();
  }

  // A keyword where a label is expected: said so, with the way to write it.
  void keyword_as_label(const std::string& where) {
    error_and_skip_line(cur_.text + " is a keyword and cannot be a label " + where + ": write it as " +
                        cur_.text + "::");
  }

  void advance() {
    // A name written straight before ':' is a procedure even when it is a
    // keyword (a procedure may be called FONT), as the translator reads it.
    last_end_ = Position{cur_.file, cur_.line, cur_.column + static_cast<uint32_t>(cur_.end - cur_.offset)};
    cur_ = lex();
    if (cur_.kind == Tok::Error) {
      report(cur_, cur_.text);
      cur_.kind = Tok::Newline;  // the rest of the line is skipped
      skip_rest_of_line_after_error_ = true;
    }
  }

  Position at(const Token& t) const { return Position{t.file, t.line, t.column}; }
  void report(const Token& t, const std::string& message) { diagnostics_.error(at(t), message); }

  // A keyword of the target's OPL: its modules have the row, or ER5's do
  // (a Series 3 source meets the ER5 keywords as keywords, which the checker
  // refuses by name; an ER5 source may name a variable SETNAME).
  bool in_language(const OpSource& row) const {
    return row.in_layout(table_.layout()) || row.in_layout(OpSource::layout_er5);
  }

  // A keyword only another target's modules have (SETNAME for ER5).
  bool other_targets_keyword(const std::string& word) const {
    for (const OpSource* row : table_.keyword_rows(word))
      if (!in_language(*row)) return true;
    return false;
  }

  bool is_reserved(const std::string& word) const {
    return has_role(keyword_of(word), kReserved) || reserved_rows(table_.keyword_rows(word));
  }
  // The same of a name as it was read.
  bool is_reserved(const Token& name) const {
    return has_role(name.keyword, kReserved) || reserved_rows(name.rows);
  }
  bool reserved_rows(std::span<const OpSource* const> rows) const {
    for (const OpSource* row : rows)
      if (!in_language(*row))
        continue;
      else if (row->form == Form::Statement || row->form == Form::Function || row->form == Form::DialogItem ||
               row->form == Form::Input || row->form == Form::PrintItem || row->form == Form::Binary ||
               row->form == Form::Unary || row->form == Form::Trap || row->form == Form::Goto ||
               row->form == Form::OnErr || row->form == Form::Vector || row->form == Form::Return ||
               row->form == Form::ZeroReturn)
        return true;
    return false;
  }

  bool has_form(const std::string& word, Form form) const {
    return has_form(table_.keyword_rows(word), form);
  }
  bool has_form(const Token& name, Form form) const { return has_form(name.rows, form); }
  bool has_form(std::span<const OpSource* const> rows, Form form) const {
    for (const OpSource* row : rows)
      if (row->form == form && in_language(*row)) return true;
    return false;
  }

  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of file";
      case Tok::Newline: return "end of line";
      case Tok::Colon: return "':'";
      case Tok::Name: return "'" + t.text + "'";
      case Tok::ProcName: return "'" + t.text + ":'";
      case Tok::Label: return "'" + t.text + "::'";
      case Tok::Integer:
      case Tok::Long:
      case Tok::Float: return "number";
      case Tok::String: return "string";
      case Tok::Plus: return "'+'";
      case Tok::Minus: return "'-'";
      case Tok::Star: return "'*'";
      case Tok::Slash: return "'/'";
      case Tok::Power: return "'**'";
      case Tok::Less: return "'<'";
      case Tok::LessEqual: return "'<='";
      case Tok::Greater: return "'>'";
      case Tok::GreaterEqual: return "'>='";
      case Tok::Equal: return "'='";
      case Tok::NotEqual: return "'<>'";
      case Tok::LeftParen: return "'('";
      case Tok::RightParen: return "')'";
      case Tok::Comma: return "','";
      case Tok::Semicolon: return "';'";
      case Tok::Hash: return "'#'";
      case Tok::At: return "'@'";
      case Tok::Dot: return "'.'";
      case Tok::Percent: return "'%'";
      case Tok::Error: return "error";
    }
    return "token";
  }

  bool is_word(Keyword word) const { return cur_.kind == Tok::Name && cur_.keyword == word; }

  bool block_end_word() const { return cur_.kind == Tok::Name && has_role(cur_.keyword, kEndsBlock); }

  bool end_of_statement() const {
    return cur_.kind == Tok::Newline || cur_.kind == Tok::Colon || cur_.kind == Tok::End;
  }

  // Skips to the end of the line (the line end itself stays), or to a ':'
  // before a word that ends a block, so that an error in `IF c : ... :
  // ENDIF` does not leave the IF open.
  void skip_line() {
    if (cur_.kind == Tok::Newline || cur_.kind == Tok::End) {
      if (!skip_rest_of_line_after_error_) return;
    }
    skip_rest_of_line_after_error_ = false;
    auto before_block_end = [&](const Token& t) {
      if (t.kind != Tok::Colon) return false;
      Token next = peek();
      return next.kind == Tok::Name && (ended_by(next.keyword) || next.keyword == Keyword::EndV);
    };
    if (before_block_end(cur_)) return;
    for (;;) {
      Token t = lex();
      if (t.kind == Tok::Newline || t.kind == Tok::End || before_block_end(t)) {
        cur_ = t;
        return;
      }
    }
  }

  // An error at the current token; the rest of the line is skipped.
  void error_and_skip_line(const std::string& message) {
    if (!skip_rest_of_line_after_error_) report(cur_, message);
    skip_line();
  }

  bool expect(Tok kind, const std::string& what) {
    if (cur_.kind == kind) {
      advance();
      return true;
    }
    error_and_skip_line(what + " expected, found " + describe(cur_));
    return false;
  }

  void expect_end_of_statement() {
    if (end_of_statement()) return;
    error_and_skip_line("unexpected " + describe(cur_) + " after the statement");
  }

  void skip_separators() {
    while (cur_.kind == Tok::Newline || cur_.kind == Tok::Colon) {
      // The current Newline may be the false one set by advance(). The rest of that line must be
      // read away first, or its remains would be taken for a new statement.
      if (skip_rest_of_line_after_error_) {
        skip_line();
        if (cur_.kind == Tok::End) return;
      }
      advance();
    }
  }

  // ---- Module level ------------------------------------------------------

  void add_item(ModuleItem item) {
    // A procedure or OPX must be in its own list of module_ before its item comes here, because
    // the item holds just an index into that list. The sink runs at once, while the procedure
    // still has its body; a sink must take what it needs during the call.
    module_.items.push_back(std::move(item));
    if (sink_) sink_(module_, module_.items.back());
    if (module_.items.back().kind == ModuleItem::Kind::Procedure) {
      // Checked and generated: only the name and line are kept.
      ProcedureSyntax& p = module_.procedures[module_.items.back().index];
      // Swapping with an empty list gives the memory back, which clear() would not do. That way
      // the bodies of a long source are not all held at the same time.
      Block().swap(p.body);
      std::vector<Declaration>().swap(p.parameters);
      std::vector<Declaration>().swap(p.globals);
      std::vector<Declaration>().swap(p.locals);
      std::vector<Declaration>().swap(p.externals);
    }
  }

  void parse_top(bool main_file) {
    for (;;) {
      if (stopped_) return;
      skip_separators();
      if (cur_.kind == Tok::End || diagnostics_.full()) return;
      if (cur_.kind != Tok::Name) {
        error_and_skip_line("PROC expected, found " + describe(cur_));
        continue;
      }
      switch (cur_.keyword) {
        case Keyword::App:
          // APP may follow INCLUDE and CONST lines (its UID may be a CONST).
          if (main_file && module_.procedures.empty() && !app_seen_) {
            parse_app();
            break;
          }
          report(cur_, !main_file  ? "APP is not allowed in an INCLUDE file"
                       : app_seen_ ? "a second APP"
                                   : "APP must come before the first PROC");
          skip_app();
          break;
        case Keyword::Proc:
          // In an INCLUDE file it is read all the same, so that its lines
          // give no more errors.
          if (!main_file) report(cur_, "PROC is not allowed in an INCLUDE file");
          parse_procedure();
          break;
        case Keyword::Const: parse_const(); break;
        case Keyword::Include: parse_include(); break;
        case Keyword::Declare: parse_declare(); break;
        case Keyword::External: parse_module_external(); break;
        case Keyword::EndP: error_and_skip_line("ENDP without PROC"); break;
        default:
          error_and_skip_line("statement outside a procedure: PROC expected, found " + describe(cur_));
          break;
      }
    }
  }

  void parse_app() {
    app_seen_ = true;
    Token app = cur_;
    module_.app_at = at(app);
    advance();
    if (cur_.kind != Tok::Name) return error_and_skip_line("application name expected after APP");
    advance();
    if (!expect(Tok::Comma, "',' and the application UID")) return;
    Token uid = cur_;
    Constant value;
    if (!constant_value(value) || value.type == ValueType::String || value.type == ValueType::Float) {
      report(uid, "application UID expected (a long integer)");
      skip_line();
    } else {
      module_.app_uid = static_cast<uint32_t>(value.integer);
      expect_end_of_statement();
    }
    // The other APP statements (CAPTION, ICON, FLAGS, ...) go to the AIF
    // file, not to the module: skip up to ENDA.
    skip_app(app);
  }

  // The lines of an APP up to its ENDA; `app` is the APP token.
  void skip_app(const Token& app) {
    bool said = false;
    for (;;) {
      skip_line();
      if (cur_.kind == Tok::End) return report(app, "APP without ENDA");
      advance();
      if (!said && (is_word(Keyword::Icon) || is_word(Keyword::Caption) || is_word(Keyword::Flags))) {
        diagnostics_.warning(at(cur_), "aif",
                             cur_.text +
                                 " belongs to the application information file (.aif), which is not "
                                 "written: the device shows a default icon and name");
        said = true;
      }
      if (is_word(Keyword::EndA)) {
        advance();
        expect_end_of_statement();
        return;
      }
      if (is_word(Keyword::Proc)) return report(app, "APP without ENDA");
    }
  }
  void skip_app() {
    Token app = cur_;
    skip_app(app);
  }

  // [-] literal or CONST name.
  bool constant_value(Constant& value) {
    // Returns false without a message, because each caller words its own, and cur_ may by then be
    // past a minus sign; callers that want the place of the value save the token first. On success
    // cur_ is the token after the value.
    bool negative = false;
    if (cur_.kind == Tok::Minus) {
      negative = true;
      advance();
    }
    if (cur_.kind == Tok::Percent) {
      // %c: a character's code.
      Token c;
      // Works because the '%' is the last token read, so the lexer has not gone beyond it. The
      // result is an Integer token, which the switch below handles like any number, so -%A is -65.
      if (!sources_.back()->lexer.char_constant(cur_, c)) return false;
      c.file = cur_.file;
      cur_ = c;
    }
    switch (cur_.kind) {
      case Tok::Integer:
      case Tok::Long:
        value.type = cur_.kind == Tok::Integer ? ValueType::Int : ValueType::Long;
        value.integer = negative ? -cur_.integer : cur_.integer;
        break;
      case Tok::Float:
        value.type = ValueType::Float;
        value.number = negative ? -cur_.number : cur_.number;
        break;
      case Tok::String:
        if (negative) return false;
        value.type = ValueType::String;
        value.text = cur_.text;
        break;
      case Tok::Name: {
        // Constants known so far are replaced by their values here, so a CONST can use one
        // declared earlier, also one from an INCLUDE file, but not one that comes later.
        auto c = constants_.find(cur_.text);
        if (c == constants_.end() || (negative && c->second.type == ValueType::String)) return false;
        value = c->second;
        if (negative) {
          // Both members are negated without asking for the type; the one that does not belong to
          // the type is not read.
          value.integer = -value.integer;
          value.number = -value.number;
        }
        break;
      }
      default: return false;
    }
    advance();
    return true;
  }

  void parse_const() {
    advance();
    if (cur_.kind != Tok::Name) return error_and_skip_line("constant name expected after CONST");
    Token name = cur_;
    // The name is read raw: an earlier CONST of the same name is an error,
    // not a value.
    advance();
    if (!expect(Tok::Equal, "'='")) return;
    Token value_at = cur_;
    Constant value;
    if (!constant_value(value)) return error_and_skip_line("constant value expected");
    ValueType type = type_of_name(name.text);
    Constant c;
    c.at = at(name);
    c.type = type;
    bool ok = true;
    switch (type) {
      case ValueType::Int:
        ok = value.type != ValueType::Float && value.type != ValueType::String && value.integer >= -32768 &&
             value.integer <= 32767;
        c.integer = value.integer;
        break;
      case ValueType::Long:
        ok = value.type != ValueType::Float && value.type != ValueType::String &&
             value.integer >= -2147483647LL - 1 && value.integer <= 2147483647LL;
        c.integer = value.integer;
        break;
      case ValueType::Float:
        ok = value.type != ValueType::String;
        c.number = value.type == ValueType::Float ? value.number : static_cast<double>(value.integer);
        break;
      default:
        ok = value.type == ValueType::String;
        c.text = value.text;
        break;
    }
    if (!ok) {
      report(value_at, "constant value does not fit the type of " + name.text);
      return skip_line();
    }
    if (auto earlier = constants_.find(name.text); earlier != constants_.end()) {
      diagnostics_.error(at(name), "constant " + name.text + " declared twice",
                         {Note{earlier->second.at, "first declared here"}});
    } else if (is_reserved(name.text)) {
      report(name, name.text + " is a keyword and cannot be a constant name");
    } else {
      constants_[name.text] = c;
    }
    expect_end_of_statement();
  }

  void parse_include() {
    advance();
    if (cur_.kind != Tok::String) return error_and_skip_line("file name expected after INCLUDE (a string)");
    Token file = cur_;
    advance();
    if (!end_of_statement()) return expect_end_of_statement();
    if (sources_.size() > kMaxIncludeDepth) {
      report(file, "INCLUDE files nested too deeply");
      return;
    }
    if (++includes_ > kMaxIncludes) {
      report(file, "too many INCLUDE statements");
      return;
    }
    ProgramText text;
    std::string name, problem;
    if (!loader_ || !loader_(file.text, sources_.back()->name, text, name, problem)) {
      report(file, "cannot include \"" + file.text + "\"" + (problem.empty() ? "" : ": " + problem));
      // What the file would have declared is missing: the names it would
      // have declared are not said to be undeclared, one by one.
      module_.missing_include = true;
      return;
    }
    for (const auto& open : sources_)
      if (open->name == name) {
        report(file, "\"" + file.text + "\" includes itself");
        return;
      }
    if (text.form == SourceForm::Text && file_kind(text.text) != FileKind::Text) {
      report(file,
             "cannot include \"" + file.text + "\": the file is neither text nor a device program file");
      module_.missing_include = true;
      return;
    }
    auto first = included_.find(name);
    bool again = first != included_.end();
    if (!again) {
      included_.emplace(name, at(file));
      if (settings_.dependencies) settings_.dependencies->push_back(name);
    }
    Token resume = cur_;
    uint16_t index = diagnostics_.add_file(name, nullptr, at(file));
    push_source(std::move(text.text), text.form, index, name);
    advance();
    parse_top(false);
    sources_.pop_back();
    cur_ = resume;
    skip_rest_of_line_after_error_ = false;
    // A file read twice declares its names twice: one error, at the second
    // INCLUDE, for what it says there.
    if (again && diagnostics_.remove_errors_of_file(index))
      diagnostics_.error(at(file), "\"" + file.text + "\" is included a second time",
                         {Note{first->second, "first included here"}});
  }

  void parse_declare() {
    Token declare = cur_;
    advance();
    if (is_word(Keyword::External)) {
      advance();
      ModuleItem item;
      item.kind = ModuleItem::Kind::DeclareExternal;
      item.external.at = at(declare);
      add_item(std::move(item));
      return expect_end_of_statement();
    }
    if (!is_word(Keyword::Opx)) return error_and_skip_line("EXTERNAL or OPX expected after DECLARE");
    advance();
    OpxSyntax opx;
    opx.at = at(cur_);
    if (cur_.kind != Tok::Name) return error_and_skip_line("OPX name expected");
    opx.name = cur_.text;
    advance();
    if (!expect(Tok::Comma, "','")) return;
    Constant uid, version;
    Token uid_at = cur_;
    if (!constant_value(uid) || uid.type == ValueType::Float || uid.type == ValueType::String) {
      report(uid_at, "OPX UID expected (a long integer)");
      return skip_line();
    }
    if (!expect(Tok::Comma, "','")) return;
    Token version_at = cur_;
    if (!constant_value(version) || (version.type != ValueType::Int && version.type != ValueType::Long) ||
        version.integer < -32768 || version.integer > 65535) {
      report(version_at, "OPX version expected (an integer)");
      return skip_line();
    }
    opx.uid = static_cast<uint32_t>(uid.integer);
    opx.version = static_cast<uint16_t>(version.integer);
    expect_end_of_statement();
    for (;;) {
      skip_separators();
      if (cur_.kind == Tok::End) {
        report(declare, "DECLARE OPX without END DECLARE");
        break;
      }
      if (is_word(Keyword::End)) {
        advance();
        if (!is_word(Keyword::Declare)) {
          error_and_skip_line("DECLARE expected after END");
          break;
        }
        advance();
        expect_end_of_statement();
        break;
      }
      if (is_word(Keyword::Proc)) {
        report(declare, "DECLARE OPX without END DECLARE");
        break;
      }
      if (cur_.kind != Tok::ProcName) {
        error_and_skip_line("OPX procedure expected (name:(arguments) : ordinal), found " + describe(cur_));
        continue;
      }
      Signature s;
      s.name = cur_.text;
      s.at = at(cur_);
      advance();
      if (cur_.kind == Tok::LeftParen && !parse_parameters(s, true)) continue;
      if (!expect(Tok::Colon, "':' and the ordinal")) continue;
      if (cur_.kind != Tok::Integer || cur_.integer < 0) {
        error_and_skip_line("ordinal expected (an integer)");
        continue;
      }
      s.ordinal = static_cast<uint16_t>(cur_.integer);
      advance();
      expect_end_of_statement();
      opx.procedures.push_back(std::move(s));
    }
    ModuleItem item;
    item.kind = ModuleItem::Kind::Opx;
    item.index = module_.opx.size();
    module_.opx.push_back(std::move(opx));
    add_item(std::move(item));
  }

  // (a%, b$, ...) of PROC, EXTERNAL and OPX declarations; cur_ is '('.
  bool parse_parameters(Signature& s, bool opx, std::vector<Declaration>* names = nullptr) {
    advance();
    if (cur_.kind == Tok::RightParen) {
      advance();
      return true;
    }
    for (;;) {
      bool by_reference = false;
      if (opx && is_word(Keyword::ByRef)) {
        by_reference = true;
        advance();
      }
      if (cur_.kind != Tok::Name || is_reserved(cur_) || constants_.count(cur_.text)) {
        error_and_skip_line("parameter name expected, found " + describe(cur_));
        return false;
      }
      if (s.parameters.size() == 255) {
        error_and_skip_line("more than 255 parameters");
        return false;
      }
      s.parameters.push_back(type_of_name(cur_.text));
      s.by_reference.push_back(by_reference);
      if (names) {
        Declaration d;
        d.name = cur_.text;
        d.at = at(cur_);
        names->push_back(d);
      }
      advance();
      if (cur_.kind == Tok::LeftParen) {
        error_and_skip_line("a parameter cannot be an array");
        return false;
      }
      if (cur_.kind == Tok::RightParen) {
        advance();
        return true;
      }
      if (cur_.kind != Tok::Comma && cur_.kind != Tok::Semicolon) {
        error_and_skip_line("',' or ')' expected in the parameter list, found " + describe(cur_));
        return false;
      }
      advance();
    }
  }

  void parse_module_external() {
    advance();
    if (cur_.kind != Tok::ProcName)
      return error_and_skip_line("procedure expected after EXTERNAL (name:(parameters))");
    ModuleItem item;
    item.kind = ModuleItem::Kind::External;
    item.external.name = cur_.text;
    item.external.at = at(cur_);
    advance();
    if (cur_.kind == Tok::LeftParen && !parse_parameters(item.external, false)) return;
    add_item(std::move(item));
    expect_end_of_statement();
  }

  // ---- Procedures --------------------------------------------------------

  void parse_procedure() {
    Token proc = cur_;
    advance();
    ProcedureSyntax p;
    p.at = at(proc);
    p.line = static_cast<uint16_t>(proc.line - 1);
    // After a bad PROC line the body is still read (its errors said, the
    // procedure not kept), so that its lines are not taken for module level.
    bool header = cur_.kind == Tok::ProcName;
    if (cur_.kind == Tok::Name) {
      p.name = cur_.text;
      error_and_skip_line("':' expected straight after the procedure name");
    } else if (!header) {
      error_and_skip_line("procedure name expected after PROC");
    } else {
      p.name = cur_.text;
      p.at = at(cur_);
      advance();
      Signature s;
      bool ok = true;
      if (cur_.kind == Tok::LeftParen) ok = parse_parameters(s, false, &p.parameters);
      if (ok) expect_end_of_statement();
    }
    if (proc.line > 65536) {
      // Every later procedure is past it too: nothing more is read.
      report(proc, "PROC on line " + std::to_string(proc.line) +
                       ": a module records the lines of procedures up to 65536");
      stopped_ = true;
      return;
    }
    procedure_ = &p;
    loops_ = 0;
    abandoned_ = false;
    least_code_ = 0;
    parse_block(p.body, BlockEnd::Procedure, 0);
    p.least_code = least_code_;
    procedure_ = nullptr;
    if (is_word(Keyword::EndP)) {
      p.end_at = at(cur_);
      advance();
      expect_end_of_statement();
    } else {
      if (!diagnostics_.full()) report(proc, "PROC " + (p.name.empty() ? "" : p.name + " ") + "without ENDP");
      p.end_at = at(cur_);
    }
    if (!header) return;
    ModuleItem item;
    item.kind = ModuleItem::Kind::Procedure;
    item.index = module_.procedures.size();
    module_.procedures.push_back(std::move(p));
    add_item(std::move(item));
  }

  // Names a block by what can close it, so the branches of an IF and its ELSE share one value.
  // open_ holds one of these for each block being read.
  enum class BlockEnd { Procedure, If, While, Do };

  // Said once; the rest of the procedure is not read.
  void abandon(const std::string& message) {
    if (!abandoned_) report(cur_, message);
    abandoned_ = true;
    skip_procedure();
  }

  void skip_procedure() {
    while (cur_.kind != Tok::End && !is_word(Keyword::EndP) && !is_word(Keyword::Proc)) {
      skip_line();
      advance();
    }
  }

  // A statement that nothing else refers to (no label, no block).
  static bool droppable(const Stmt& st) {
    switch (st.kind) {
      case Stmt::Kind::Assign:
      case Stmt::Kind::Keyword:
      case Stmt::Kind::Print:
      case Stmt::Kind::Input:
      case Stmt::Kind::Evaluate:
      case Stmt::Kind::Return:
      case Stmt::Kind::OpenFile:
      case Stmt::Kind::Use:
      case Stmt::Kind::Trap: return true;
      default: return false;
    }
  }

  // A block's missing end, unless the procedure was abandoned: at the word
  // (or the end of the file) that ends the block first, with a note at the
  // block. Where blocks are left open in a row, the innermost one is said
  // (the others' errors would be at the same place).
  void missing_end(const Token& start, const std::string& end_word, std::vector<Note> more = {}) {
    if (diagnostics_.full() || abandoned_) return;
    std::vector<Note> notes{Note{at(start), "the " + start.text + " that is not closed"}};
    for (Note& n : more) notes.push_back(std::move(n));
    diagnostics_.error(at(cur_), end_word + " expected, found " + describe(cur_), std::move(notes));
  }

  // The block a word ends (ENDIF: If), or nullopt.
  static std::optional<BlockEnd> ended_by(Keyword w) {
    switch (w) {
      case Keyword::EndP:
      case Keyword::Proc: return BlockEnd::Procedure;
      case Keyword::ElseIf:
      case Keyword::Else:
      case Keyword::EndIf: return BlockEnd::If;
      case Keyword::EndWh: return BlockEnd::While;
      case Keyword::Until: return BlockEnd::Do;
      default: return std::nullopt;
    }
  }

  // Statements up to the word that ends the block, left as the current
  // token. A word that ends an enclosing block ends this one too (its
  // construct then says what is missing), so that one forgotten ENDIF gives
  // one message.
  void parse_block(Block& out, BlockEnd end, int depth) {
    open_.push_back(end);
    for (;;) {
      skip_separators();
      if (cur_.kind == Tok::End || diagnostics_.full()) break;
      if (cur_.kind == Tok::Name) {
        const std::string& w = cur_.text;
        if (std::optional<BlockEnd> ends = ended_by(cur_.keyword)) {
          if (std::find(open_.begin(), open_.end(), *ends) != open_.end()) break;
          error_and_skip_line(w + (*ends == BlockEnd::If      ? " without IF"
                                   : *ends == BlockEnd::While ? " without WHILE"
                                                              : " without DO"));
          continue;
        }
        if (cur_.keyword == Keyword::EndV) {
          error_and_skip_line("ENDV without VECTOR");
          continue;
        }
      }
      // A statement whose line had an error is not checked: its checker's
      // errors would follow from the first (a stray byte before BEEP's
      // arguments, and then "wrong number of arguments").
      size_t errors = diagnostics_.error_count(), count = out.size();
      parse_statement(out, depth);
      for (size_t k = count; k < out.size(); ++k)
        if (out[k].end.line == 0) out[k].end = last_end_;
      if (diagnostics_.error_count() > errors)
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(),
                                 [](const Stmt& st) { return droppable(st); }),
                  out.end());
    }
    open_.pop_back();
  }

  void parse_statement(Block& out, int depth) {
    // Each statement but a label writes at least a byte of code, as does
    // each node of an expression but '#' (node()), and a procedure holds at
    // most 65535: past that, the rest of the procedure is not read, so that
    // its syntax does not take memory without need.
    if (procedure_ != nullptr && cur_.kind != Tok::Label && ++least_code_ > kMaxProcedureCode && !abandoned_)
      return abandon("procedure " + procedure_->name + " has too much code (more than " +
                     std::to_string(kMaxProcedureCode) + " bytes)");
    if (depth > kMaxDepth)
      return abandon("statements nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)");
    if (abandoned_) return skip_procedure();
    const Position start = at(cur_);
    switch (cur_.kind) {
      case Tok::Label: {
        Stmt s;
        s.kind = Stmt::Kind::Label;
        s.at = at(cur_);
        s.label = LabelUse{cur_.text, at(cur_)};
        out.push_back(std::move(s));
        if (procedure_ != nullptr) ++procedure_->labels;
        advance();
        // A statement may follow the label on the same line; a word that
        // ends a block (lbl:: ENDP) is left to the block.
        if (!end_of_statement() && !block_end_word()) parse_statement(out, depth);
        return;
      }
      case Tok::ProcName:
      case Tok::At: {
        Stmt s;
        s.kind = Stmt::Kind::Evaluate;
        s.at = at(cur_);
        s.value = parse_primary(0);
        if (!s.value) return skip_line();
        if (s.value->kind == Expr::Kind::Call && !call_bracketed_ && !end_of_statement()) {
          const std::string& name = s.value->name;
          if (is_reserved(name) || keyword_of(name) == Keyword::EndV) {
            if (!skip_rest_of_line_after_error_)
              diagnostics_.error(s.at, name +
                                           ": is read as a procedure call (a name straight before ':'): "
                                           "statements are separated by ' : '");
            return skip_line();
          }
          return error_and_skip_line("the arguments of " + name + ": go in brackets: " + name + ":(...)");
        }
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Tok::Name: break;
      default: return error_and_skip_line("statement expected, found " + describe(cur_));
    }
    const std::string& word = cur_.text;  // the statement's first word, until the parser moves on
    const Keyword k = cur_.keyword;
    switch (k) {
      case Keyword::If: return parse_if(out, depth);
      case Keyword::While: return parse_while(out, depth);
      case Keyword::Do: return parse_do(out, depth);
      case Keyword::Break:
      case Keyword::Continue: {
        Stmt s;
        s.kind = k == Keyword::Break ? Stmt::Kind::Break : Stmt::Kind::Continue;
        s.at = at(cur_);
        if (loops_ == 0) {
          error_and_skip_line(word + " outside a loop (WHILE or DO)");
          return;
        }
        advance();
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Keyword::Goto:
      case Keyword::OnErr: {
        Stmt s = word_statement(k == Keyword::Goto ? Stmt::Kind::Goto : Stmt::Kind::OnErr);
        if (k == Keyword::OnErr && is_word(Keyword::Off)) {
          advance();
        } else if ((cur_.kind == Tok::Name && !is_reserved(cur_)) || cur_.kind == Tok::Label) {
          s.label = LabelUse{cur_.text, at(cur_)};
          advance();
        } else if (cur_.kind == Tok::Name) {
          return keyword_as_label("after " + s.name);
        } else {
          return error_and_skip_line("label expected after " + s.name +
                                     (k == Keyword::OnErr ? " (or OFF)" : ""));
        }
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Keyword::Trap: {
        Stmt s;
        s.kind = Stmt::Kind::Trap;
        s.at = at(cur_);
        advance();
        if (end_of_statement()) return error_and_skip_line("statement expected after TRAP");
        parse_statement(s.body, depth + 1);
        if (!s.body.empty()) out.push_back(std::move(s));
        return;
      }
      case Keyword::Return: {
        Stmt s;
        s.kind = Stmt::Kind::Return;
        s.at = at(cur_);
        advance();
        if (!end_of_statement()) {
          s.value = parse_expression(0);
          if (!s.value) return skip_line();
        }
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Keyword::Vector: return parse_vector(out);
      case Keyword::Print:
      case Keyword::LPrint:
      case Keyword::GPrint: return parse_print(out);
      case Keyword::Input:
      case Keyword::Edit: {
        Stmt s = word_statement(Stmt::Kind::Input);
        s.target = parse_lvalue();
        if (!s.target) return skip_line();
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Keyword::Create:
      case Keyword::Open:
      case Keyword::OpenR: return parse_open(out);
      case Keyword::Use: {
        Stmt s = word_statement(Stmt::Kind::Use);
        if (!is_logical_file(cur_)) return error_and_skip_line("logical file (A to Z) expected after USE");
        s.letter = static_cast<uint8_t>(cur_.text[0] - 'A');
        advance();
        out.push_back(std::move(s));
        return expect_end_of_statement();
      }
      case Keyword::Global:
      case Keyword::Local:
      case Keyword::External: {
        if (depth > 0 || !procedure_)
          return error_and_skip_line(word + " must be at the top level of a procedure");
        if (!out.empty()) return error_and_skip_line(word + " must come before the procedure's statements");
        return parse_declarations(k);
      }
      case Keyword::Const:
      case Keyword::Include:
      case Keyword::Declare:
      case Keyword::App: return error_and_skip_line(word + " is not allowed inside a procedure");
      case Keyword::EndA: return error_and_skip_line("ENDA without APP");
      case Keyword::And:
      case Keyword::Or:
      case Keyword::Not: return error_and_skip_line("statement expected, found " + word);
      default: break;
    }
    if (has_form(cur_, Form::Statement) || has_form(cur_, Form::DialogItem)) return parse_keyword(out);
    if (has_form(cur_, Form::Function)) {
      Stmt s;
      s.kind = Stmt::Kind::Evaluate;
      s.at = at(cur_);
      s.value = parse_primary(0);
      if (!s.value) return skip_line();
      out.push_back(std::move(s));
      return expect_end_of_statement();
    }
    if (constants_.count(word)) return error_and_skip_line("constant " + word + " cannot be assigned to");
    // An assignment.
    Stmt s;
    s.kind = Stmt::Kind::Assign;
    s.at = start;
    s.target = parse_lvalue();
    if (!s.target) return skip_line();
    if (cur_.kind != Tok::Equal) {
      // A word on its own, or followed by what could be arguments, is a
      // keyword misspelt or a call without its ':'.
      const Expr& t = *s.target;
      if (t.kind == Expr::Kind::Variable && !t.subscript && name_stem(t.name).size() == t.name.size()) {
        if (!skip_rest_of_line_after_error_)
          diagnostics_.error(
              start, other_targets_keyword(t.name)
                         ? "unknown keyword " + t.name + " (a keyword of another target's OPL: see --target)"
                     : end_of_statement()
                         ? "unknown keyword " + t.name + " (a procedure is called as " + t.name + ":)"
                         : "unknown keyword " + t.name);
        return skip_line();
      }
      return error_and_skip_line("'=' expected after " + t.name + ", found " + describe(cur_));
    }
    advance();
    s.value = parse_expression(0);
    if (!s.value) return skip_line();
    out.push_back(std::move(s));
    expect_end_of_statement();
  }

  void parse_declarations(Keyword keyword) {
    const std::string_view word = keyword_word(keyword);
    advance();
    std::vector<Declaration>& list = keyword == Keyword::Global  ? procedure_->globals
                                     : keyword == Keyword::Local ? procedure_->locals
                                                                 : procedure_->externals;
    for (;;) {
      if (cur_.kind == Tok::Name && constants_.count(cur_.text))
        return error_and_skip_line(cur_.text + " is a constant and cannot be a variable name");
      if (cur_.kind != Tok::Name || is_reserved(cur_)) {
        if (cur_.kind == Tok::Name)
          return error_and_skip_line(cur_.text + " is a keyword and cannot be a variable name");
        return error_and_skip_line("variable name expected after " + std::string(word) + ", found " +
                                   describe(cur_));
      }
      Declaration d;
      d.name = cur_.text;
      d.at = at(cur_);
      advance();
      bool is_string = d.name.back() == '$';
      if (cur_.kind == Tok::LeftParen) {
        advance();
        if (keyword == Keyword::External) {
          d.array = true;
          if (!expect(Tok::RightParen, "')'")) return;
        } else {
          std::vector<std::pair<int64_t, Token>> sizes;
          for (;;) {
            Token size_at = cur_;
            Constant c;
            if (!constant_value(c) || (c.type != ValueType::Int && c.type != ValueType::Long))
              return error_and_skip_line("size expected (an integer constant)");
            sizes.emplace_back(c.integer, size_at);
            if (cur_.kind == Tok::Comma) {
              advance();
              continue;
            }
            if (!expect(Tok::RightParen, "')'")) return;
            break;
          }
          if (sizes.size() > 2 || (sizes.size() == 2 && !is_string)) {
            report(sizes.back().second, "too many sizes for " + d.name);
            return skip_line();
          }
          if (is_string) {
            auto [length, length_at] = sizes.back();
            if (length < 1 || length > static_cast<int64_t>(kMaxStringLength)) {
              report(length_at,
                     "string length of " + d.name + " must be 1 to " + std::to_string(kMaxStringLength));
              return skip_line();
            }
            d.length = static_cast<uint16_t>(length);
          }
          if (sizes.size() == 2 || !is_string) {
            auto [count, count_at] = sizes.front();
            if (count < 1 || count > kMaxArrayElements) {
              report(count_at,
                     "array size of " + d.name + " must be 1 to " + std::to_string(kMaxArrayElements));
              return skip_line();
            }
            d.array = true;
            d.count = static_cast<uint16_t>(count);
          }
        }
      } else if (is_string && keyword != Keyword::External) {
        report(cur_, "string length expected: " + d.name + "(length)");
        return skip_line();
      }
      list.push_back(d);
      if (cur_.kind != Tok::Comma) break;
      advance();
    }
    expect_end_of_statement();
  }

  void parse_if(Block& out, int depth) {
    Stmt s;
    s.kind = Stmt::Kind::If;
    s.at = at(cur_);
    Token start = cur_;
    for (;;) {
      Branch b;
      b.at = at(cur_);
      advance();  // IF / ELSEIF
      b.condition = parse_expression(0);
      b.end = last_end_;
      if (!b.condition)
        skip_line();
      else
        expect_end_of_statement();
      parse_block(b.body, BlockEnd::If, depth + 1);
      s.branches.push_back(std::move(b));
      if (!is_word(Keyword::ElseIf)) break;
    }
    std::vector<Note> else_if;  // an ELSE IF, where ELSEIF was likely meant
    if (is_word(Keyword::Else)) {
      s.has_else = true;
      s.else_at = at(cur_);
      Token else_word = cur_;
      advance();
      if (is_word(Keyword::If) && cur_.line == else_word.line && cur_.file == else_word.file)
        else_if.push_back(Note{
            at(else_word), "ELSE IF begins an IF of its own, closed by its own ENDIF (ELSEIF is one word)"});
      // A statement may follow ELSE on its line without a ':' (ELSE PRINT 2,
      // ELSE IF ...: a nested IF); the bytes are those of ELSE : PRINT 2.
      parse_block(s.else_body, BlockEnd::If, depth + 1);
      if (is_word(Keyword::ElseIf) || is_word(Keyword::Else)) {
        report(cur_, cur_.text + " after ELSE");
        // Read the rest as part of the ELSE so that ENDIF still matches.
        while (is_word(Keyword::ElseIf) || is_word(Keyword::Else)) {
          skip_line();
          parse_block(s.else_body, BlockEnd::If, depth + 1);
        }
      }
    }
    if (is_word(Keyword::EndIf)) {
      advance();
      expect_end_of_statement();
    } else {
      missing_end(start, "ENDIF", std::move(else_if));
    }
    out.push_back(std::move(s));
  }

  void parse_while(Block& out, int depth) {
    Stmt s;
    s.kind = Stmt::Kind::While;
    s.at = at(cur_);
    Token start = cur_;
    Branch b;
    b.at = at(cur_);
    advance();
    b.condition = parse_expression(0);
    b.end = last_end_;
    if (!b.condition)
      skip_line();
    else
      expect_end_of_statement();
    ++loops_;
    parse_block(b.body, BlockEnd::While, depth + 1);
    --loops_;
    s.branches.push_back(std::move(b));
    if (is_word(Keyword::EndWh)) {
      s.close_at = at(cur_);
      advance();
      expect_end_of_statement();
    } else {
      missing_end(start, "ENDWH");
    }
    out.push_back(std::move(s));
  }

  void parse_do(Block& out, int depth) {
    Stmt s;
    s.kind = Stmt::Kind::Do;
    s.at = at(cur_);
    Token start = cur_;
    advance();
    expect_end_of_statement();
    Branch b;
    ++loops_;
    parse_block(b.body, BlockEnd::Do, depth + 1);
    --loops_;
    if (is_word(Keyword::Until)) {
      b.at = at(cur_);
      advance();
      b.condition = parse_expression(0);
      b.end = last_end_;
      if (!b.condition)
        skip_line();
      else
        expect_end_of_statement();
    } else {
      missing_end(start, "UNTIL");
    }
    s.branches.push_back(std::move(b));
    out.push_back(std::move(s));
  }

  void parse_vector(Block& out) {
    Stmt s;
    s.kind = Stmt::Kind::Vector;
    s.at = at(cur_);
    s.name = "VECTOR";
    Token start = cur_;
    advance();
    s.value = parse_expression(0);
    if (!s.value) return skip_line();
    s.end = last_end_;  // its line's part: the labels follow on lines of their own
    expect_end_of_statement();
    // Labels, separated by ',' over any number of lines, up to ENDV.
    for (;;) {
      skip_separators();
      if (cur_.kind == Tok::End || is_word(Keyword::EndP) || is_word(Keyword::Proc)) {
        if (!diagnostics_.full()) report(start, "VECTOR without ENDV");
        break;
      }
      if (is_word(Keyword::EndV)) {
        advance();
        expect_end_of_statement();
        break;
      }
      if ((cur_.kind == Tok::Name && !is_reserved(cur_)) || cur_.kind == Tok::Label) {
        s.labels.push_back(LabelUse{cur_.text, at(cur_)});
        advance();
        if (cur_.kind == Tok::Comma) advance();
        continue;
      }
      // A keyword alone or before ',' was meant as a label; any other
      // statement means that the list was not ended.
      if (cur_.kind == Tok::Name) {
        Tok next = peek().kind;
        if (next == Tok::Comma || next == Tok::Newline || next == Tok::End) {
          keyword_as_label("in the VECTOR list");
          continue;
        }
      }
      if (cur_.kind == Tok::Name || cur_.kind == Tok::ProcName) {
        if (!diagnostics_.full()) report(start, "VECTOR without ENDV");
        break;
      }
      error_and_skip_line("label expected in the VECTOR list, found " + describe(cur_));
    }
    out.push_back(std::move(s));
  }

  // A statement of this kind that begins with the current word, which names
  // it; the word is read.
  Stmt word_statement(Stmt::Kind kind) {
    Stmt s;
    s.kind = kind;
    s.at = at(cur_);
    s.name = cur_.text;
    advance();
    return s;
  }

  void parse_print(Block& out) {
    Stmt s = word_statement(Stmt::Kind::Print);
    while (!end_of_statement()) {
      PrintItem item;
      item.value = parse_expression(0);
      if (!item.value) return skip_line();
      if (cur_.kind == Tok::Comma || cur_.kind == Tok::Semicolon) {
        item.separator = cur_.kind;
        advance();
        s.items.push_back(std::move(item));
        continue;
      }
      s.items.push_back(std::move(item));
      if (!end_of_statement())
        return error_and_skip_line("',' or ';' expected between the items, found " + describe(cur_));
    }
    out.push_back(std::move(s));
  }

  void parse_open(Block& out) {
    Stmt s = word_statement(Stmt::Kind::OpenFile);
    s.value = parse_expression(0);
    if (!s.value) return skip_line();
    if (!expect(Tok::Comma, "',' and the logical file")) return;
    if (!is_logical_file(cur_)) return error_and_skip_line("logical file (A to Z) expected");
    s.letter = static_cast<uint8_t>(cur_.text[0] - 'A');
    advance();
    if (!expect(Tok::Comma, "',' and the field names")) return;
    for (;;) {
      if (cur_.kind != Tok::Name) return error_and_skip_line("field name expected, found " + describe(cur_));
      s.fields.push_back(FileField{cur_.text, at(cur_)});
      advance();
      if (cur_.kind != Tok::Comma) break;
      advance();
    }
    out.push_back(std::move(s));
    expect_end_of_statement();
  }

  void parse_keyword(Block& out) {
    Stmt s = word_statement(Stmt::Kind::Keyword);
    bool words = false;
    for (const OpSource* row : table_.keyword_rows(s.name))
      for (const Alternative& a : row->alternatives)
        if (!a.word.empty()) words = true;
    if (words && (is_word(Keyword::On) || is_word(Keyword::Off))) {
      s.word = cur_.text;
      s.word_at = at(cur_);
      advance();
      if (cur_.kind == Tok::Comma || cur_.kind == Tok::Semicolon) {
        advance();
        if (!parse_arguments(s)) return;
      }
    } else if (!end_of_statement()) {
      // BEEP(5,300): as if it were a function.
      if (cur_.kind == Tok::LeftParen && !cur_.space_before)
        bracketed_statement_ =
            table_.keyword_rows(s.name).empty() ? s.name : table_.keyword_rows(s.name).front()->keyword;
      bool ok = parse_arguments(s);
      bracketed_statement_.clear();
      if (!ok) return;
    }
    out.push_back(std::move(s));
    expect_end_of_statement();
  }

  bool parse_arguments(Stmt& s) {
    for (;;) {
      // Noted before the argument is read, when cur_ is still its first token, so entry i of
      // arg_at is the place of entry i of args. An expression's own place can differ: for a+b it
      // is the operator.
      s.arg_at.push_back(at(cur_));
      ExprPtr e = parse_argument();
      if (!e) {
        skip_line();
        return false;
      }
      s.args.push_back(std::move(e));
      if (cur_.kind != Tok::Comma && cur_.kind != Tok::Semicolon) return true;
      advance();
    }
  }

  // ---- Expressions -------------------------------------------------------

  ExprPtr node(Expr::Kind kind, const Token& t) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    if (kind != Expr::Kind::Hash) ++least_code_;
    e->at = at(t);
    return e;
  }

  // Gives `e` one more operand, counting the height the later stages will
  // recurse to; false, with the error, past the limit.
  bool add_operand(Expr& e, ExprPtr operand) {
    if (operand->height + 1 > e.height) e.height = operand->height + 1;
    e.operands.push_back(std::move(operand));
    if (e.height <= kMaxExpressionHeight) return true;
    error_and_skip_line("expression nested too deeply (more than " + std::to_string(kMaxExpressionHeight) +
                        " levels)");
    return false;
  }

  ExprPtr parse_argument(int depth = 0) {
    if (cur_.kind == Tok::Hash) {
      ExprPtr e = node(Expr::Kind::Hash, cur_);
      advance();
      ExprPtr inner = parse_expression(depth + 1);
      if (!inner || !add_operand(*e, std::move(inner))) return nullptr;
      return e;
    }
    return parse_expression(depth);
  }

  // The binary operator at the current token and its level (levels_).
  bool binary_operator(Op& op, int& level) const {
    switch (cur_.kind) {
      case Tok::Plus: op = Op::Add; break;
      case Tok::Minus: op = Op::Subtract; break;
      case Tok::Star: op = Op::Multiply; break;
      case Tok::Slash: op = Op::Divide; break;
      case Tok::Less: op = Op::Less; break;
      case Tok::LessEqual: op = Op::LessEqual; break;
      case Tok::Greater: op = Op::Greater; break;
      case Tok::GreaterEqual: op = Op::GreaterEqual; break;
      case Tok::Equal: op = Op::Equal; break;
      case Tok::NotEqual: op = Op::NotEqual; break;
      case Tok::Name:
        if (cur_.keyword == Keyword::And)
          op = Op::And;
        else if (cur_.keyword == Keyword::Or)
          op = Op::Or;
        else
          return false;
        break;
      default: return false;
    }
    level = levels_[static_cast<size_t>(op)];
    return true;
  }

  ExprPtr parse_expression(int depth) { return parse_binary(1, depth); }

  // a+b**c% : the '%' follows '**', not '+'.
  static bool ends_in_power(const Expr& e) {
    // Brackets end the search: a+(b**c)% is accepted, since the percent then applies to the
    // bracketed value. A sign or NOT does not, so a+-b**c % is refused like a+b**c %.
    if (e.bracketed) return false;
    if (e.kind == Expr::Kind::Binary && e.op == Op::Power) return true;
    if (e.kind == Expr::Kind::Unary) return ends_in_power(*e.operands[0]);
    return false;
  }

  ExprPtr parse_binary(int min_level, int depth) {
    if (depth > kMaxExpressionDepth) {
      error_and_skip_line("expression nested too deeply (more than " + std::to_string(kMaxExpressionHeight) +
                          " levels)");
      return nullptr;
    }
    ExprPtr left = parse_unary(depth + 1);
    if (!left) return nullptr;
    for (;;) {
      Op op{};
      int level = 0;
      if (!binary_operator(op, level) || level < min_level) return left;
      Token op_token = cur_;
      advance();
      ExprPtr right = parse_binary(level + 1, depth + 1);
      if (!right) return nullptr;
      if (cur_.kind == Tok::Percent) {
        // a+b% : the percent form of the operator just read, whose result
        // then stands as an operand of its own.
        if ((op != Op::Less && op != Op::Greater && op != Op::Add && op != Op::Subtract &&
             op != Op::Multiply && op != Op::Divide) ||
            ends_in_power(*right)) {
          error_and_skip_line("'%' may only follow the right operand of <, >, +, -, * or /");
          return nullptr;
        }
        advance();
        ExprPtr p = node(Expr::Kind::Percent, op_token);
        p->op = op;
        if (!add_operand(*p, std::move(left)) || !add_operand(*p, std::move(right))) return nullptr;
        left = std::move(p);
        if (cur_.kind == Tok::Power) {
          // 1<2% **3 is (1<%2)**3: the result stands as a primary.
          ExprPtr e = node(Expr::Kind::Binary, cur_);
          e->op = Op::Power;
          advance();
          ExprPtr exponent = parse_unary(depth + 1);
          if (!exponent) return nullptr;
          e->operands.push_back(std::move(left));
          e->operands.push_back(std::move(exponent));
          left = std::move(e);
        }
        continue;
      }
      ExprPtr b = node(Expr::Kind::Binary, op_token);
      b->op = op;
      if (!add_operand(*b, std::move(left)) || !add_operand(*b, std::move(right))) return nullptr;
      left = std::move(b);
    }
  }

  ExprPtr parse_unary(int depth) {
    if (depth > kMaxExpressionDepth) {
      error_and_skip_line("expression nested too deeply (more than " + std::to_string(kMaxExpressionHeight) +
                          " levels)");
      return nullptr;
    }
    if (cur_.kind == Tok::Minus) {
      // "- -a" is a itself: two minus signs in a row cancel.
      Token first = cur_;
      int count = 0;
      while (cur_.kind == Tok::Minus) {
        ++count;
        advance();
      }
      ExprPtr operand = parse_unary(depth + 1);
      if (!operand) return nullptr;
      if (count % 2 == 0) return operand;
      ExprPtr e = node(Expr::Kind::Unary, first);
      e->op = Op::Negate;
      if (!add_operand(*e, std::move(operand))) return nullptr;
      return e;
    }
    if (cur_.kind == Tok::Plus) {
      advance();
      return parse_unary(depth + 1);
    }
    if (is_word(Keyword::Not)) {
      ExprPtr e = node(Expr::Kind::Unary, cur_);
      e->op = Op::Not;
      advance();
      ExprPtr operand = parse_unary(depth + 1);
      if (!operand || !add_operand(*e, std::move(operand))) return nullptr;
      return e;
    }
    ExprPtr base = parse_primary(depth + 1);
    if (!base) return nullptr;
    if (cur_.kind == Tok::Power) {
      ExprPtr e = node(Expr::Kind::Binary, cur_);
      e->op = Op::Power;
      advance();
      ExprPtr exponent = parse_unary(depth + 1);
      if (!exponent) return nullptr;
      if (!add_operand(*e, std::move(base)) || !add_operand(*e, std::move(exponent))) return nullptr;
      return e;
    }
    return base;
  }

  ExprPtr literal(const Token& t) {
    ExprPtr e = node(Expr::Kind::Literal, t);
    switch (t.kind) {
      case Tok::Integer: e->type = ValueType::Int; break;
      case Tok::Long: e->type = ValueType::Long; break;
      case Tok::Float: e->type = ValueType::Float; break;
      default: e->type = ValueType::String; break;
    }
    e->integer = t.integer;
    e->number = t.number;
    e->text = t.text;
    return e;
  }

  ExprPtr constant(const Token& t, const Constant& c) {
    // The use of a CONST becomes a plain literal at the place of the name, so nothing later has to
    // know that a constant was there.
    ExprPtr e = node(Expr::Kind::Literal, t);
    e->type = c.type;
    e->integer = c.integer;
    e->number = c.number;
    e->text = c.text;
    return e;
  }

  // ( [arg {, arg}] ) into e->operands; cur_ is '('.
  bool parse_call_arguments(Expr& e, int depth) {
    advance();
    if (cur_.kind == Tok::RightParen) {
      advance();
      return true;
    }
    for (;;) {
      ExprPtr arg = cur_.kind == Tok::Hash ? parse_argument(depth + 1) : parse_expression(depth + 1);
      if (!arg || !add_operand(e, std::move(arg))) return false;
      if (cur_.kind == Tok::Comma || cur_.kind == Tok::Semicolon) {
        advance();
        continue;
      }
      if (cur_.kind == Tok::RightParen) {
        advance();
        return true;
      }
      error_and_skip_line("',' or ')' expected, found " + describe(cur_));
      return false;
    }
  }

  // The current token is copied only where it is needed after advance()
  // (which reads only its position).
  ExprPtr parse_primary(int depth) {
    switch (cur_.kind) {
      case Tok::Integer:
      case Tok::Long:
      case Tok::Float:
      case Tok::String: {
        Token t = std::move(cur_);
        advance();
        return literal(t);
      }
      case Tok::LeftParen: {
        advance();
        ExprPtr e = parse_expression(depth + 1);
        if (!e) return nullptr;
        if (cur_.kind == Tok::Comma && !bracketed_statement_.empty()) {
          error_and_skip_line("')' expected, found ',': the arguments of " + bracketed_statement_ +
                              " are written without brackets");
          return nullptr;
        }
        if (!expect(Tok::RightParen, "')'")) return nullptr;
        e->bracketed = true;
        return e;
      }
      case Tok::Percent: {
        Token c;
        if (!sources_.back()->lexer.char_constant(cur_, c)) {
          error_and_skip_line("character expected after '%'");
          return nullptr;
        }
        c.file = cur_.file;
        cur_ = c;  // the statement's text runs to the character's end
        advance();
        return literal(c);
      }
      case Tok::ProcName: {
        ExprPtr e = node(Expr::Kind::Call, cur_);
        e->name = cur_.text;
        advance();
        call_bracketed_ = cur_.kind == Tok::LeftParen;
        if (call_bracketed_ && !parse_call_arguments(*e, depth)) return nullptr;
        return e;
      }
      case Tok::At: {
        ExprPtr e = node(Expr::Kind::CallByName, cur_);
        e->text = cur_.text;
        advance();
        if (cur_.kind != Tok::LeftParen) {
          error_and_skip_line("'(' and the procedure name expected after '@'");
          return nullptr;
        }
        advance();
        ExprPtr name = parse_expression(depth + 1);
        if (!name) return nullptr;
        if (!expect(Tok::RightParen, "')'") || !add_operand(*e, std::move(name))) return nullptr;
        if (cur_.kind != Tok::Colon || cur_.space_before) {
          error_and_skip_line("':' expected straight after @(...)");
          return nullptr;
        }
        advance();
        if (cur_.kind == Tok::LeftParen && !cur_.space_before && !parse_call_arguments(*e, depth))
          return nullptr;
        return e;
      }
      case Tok::Name: break;
      case Tok::Label: error_and_skip_line("label " + cur_.text + ":: in an expression"); return nullptr;
      default: error_and_skip_line("expression expected, found " + describe(cur_)); return nullptr;
    }
    if (auto c = constants_.find(cur_.text); c != constants_.end()) {
      Token t = std::move(cur_);
      advance();
      return constant(t, c->second);
    }
    if (has_form(cur_, Form::Function)) {
      ExprPtr e = node(Expr::Kind::Function, cur_);
      e->name = cur_.text;
      advance();
      if (cur_.kind == Tok::LeftParen && !parse_call_arguments(*e, depth)) return nullptr;
      return e;
    }
    if (is_reserved(cur_)) {
      error_and_skip_line("keyword " + cur_.text + " in an expression");
      return nullptr;
    }
    return parse_variable(depth);
  }

  // A variable, an array element (or a%()), or a field A.name.
  ExprPtr parse_variable(int depth) {
    Token t = std::move(cur_);  // advance() reads only its position
    advance();
    if (is_logical_file(t) && cur_.kind == Tok::Dot && !cur_.space_before) {
      advance();
      if (cur_.kind != Tok::Name || cur_.space_before) {
        error_and_skip_line("field name expected after " + t.text + ".");
        return nullptr;
      }
      ExprPtr e = node(Expr::Kind::Field, t);
      e->letter = static_cast<uint8_t>(t.text[0] - 'A');
      e->name = cur_.text;
      advance();
      return e;
    }
    ExprPtr e = node(Expr::Kind::Variable, t);
    e->name = std::move(t.text);
    if (cur_.kind == Tok::LeftParen) {
      e->subscript = true;
      advance();
      if (cur_.kind == Tok::RightParen) {
        e->empty_subscript = true;
        advance();
        return e;
      }
      ExprPtr index = parse_expression(depth + 1);
      if (!index) return nullptr;
      if (cur_.kind == Tok::Comma) {
        error_and_skip_line("an array has one index");
        return nullptr;
      }
      if (!expect(Tok::RightParen, "')'") || !add_operand(*e, std::move(index))) return nullptr;
    }
    return e;
  }

  ExprPtr parse_lvalue() {
    if (cur_.kind != Tok::Name || is_reserved(cur_) || constants_.count(cur_.text)) {
      error_and_skip_line("variable expected, found " + describe(cur_));
      return nullptr;
    }
    return parse_variable(0);
  }

  const OpSourceTable& table_;
  uint8_t levels_[std::size(operator_keywords)] = {};
  Diagnostics& diagnostics_;
  const IncludeLoader& loader_;
  const ItemSink& sink_;
  const ParseSettings& settings_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::map<std::string, Position> included_;  // each file read, and where it was first included
  Token cur_;
  Position last_end_;  // after the last token moved past
  bool skip_rest_of_line_after_error_ = false;
  bool app_seen_ = false;
  size_t includes_ = 0;
  std::map<std::string, Constant, std::less<>> constants_;
  ModuleSyntax module_;
  ProcedureSyntax* procedure_ = nullptr;
  int loops_ = 0;
  std::vector<BlockEnd> open_;       // the blocks being read, innermost last
  bool call_bracketed_ = false;      // the last procedure call read had "(...)"
  bool abandoned_ = false;           // the procedure passed a limit: not read further
  bool stopped_ = false;             // the module passed a limit: nothing more is read
  uint32_t least_code_ = 0;          // the fewest bytes of code the procedure read so far can take
  std::string bracketed_statement_;  // a statement whose arguments begin with '('
};

}  // namespace

ModuleSyntax parse_module(std::string text, SourceForm form, const OpSourceTable& table,
                          Diagnostics& diagnostics, const IncludeLoader& loader, const ItemSink& sink,
                          const ParseSettings& settings) {
  Parser parser(table, diagnostics, loader, sink, settings);
  return parser.parse(std::move(text), form);
}

}  // namespace kestren::tran
