// The loader of opsource.tab, its template parser, the lookups and the
// shape arithmetic (see opsource.h).
#include "optable/opsource.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "optable/builtin_tables.h"

namespace kestren {

namespace {

// A message without a line; the table loader adds "opsource.tab:LINE: ".
[[noreturn]] void fail(const std::string& message) { throw OpSourceError(message); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool parse_int(std::string_view s, int32_t& value, int base = 10) {
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (error != std::errc() || end != s.data() + s.size() || v > 0x7FFFFFFF) return false;
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// --- the template -----------------------------------------------------------

// Reads one template alternative's argument part, left to right.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::string_view text) : text_(text) {}

  void read(Alternative& alt) {
    skip_blanks();
    if (text_ == "-") return;
    // A leading ON/OFF word.
    for (std::string_view word : {"OFF", "ON"}) {
      if (text_.substr(0, word.size()) == word &&
          (text_.size() == word.size() || text_[word.size()] == '[')) {
        alt.word = std::string(word);
        at_ = word.size();
        break;
      }
    }
    if (alt.word.empty()) {
      if (!done() && peek() != '[') read_list(alt.fixed);
    }
    if (!done() && peek() == '[') read_chain(alt.chain, alt.word.empty() && alt.fixed.empty());
    else if (!done() && peek() == '{') read_repeat(alt.repeat);
    if (!done()) fail("unexpected '" + std::string(text_.substr(at_)) + "' in the arguments");
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void skip_blanks() { text_ = trim(text_); }

  // argument {"," argument}, stopping before '[', '{', ']', '}' or the end.
  void read_list(std::vector<Argument>& out) {
    for (;;) {
      out.push_back(read_argument());
      if (done() || peek() != ',') return;
      ++at_;
    }
  }

  void read_chain(std::vector<std::vector<Argument>>& chain, bool first_may_lack_comma) {
    // '[' [','] list [chain] ']'
    ++at_;
    if (!done() && peek() == ',') ++at_;
    else if (!first_may_lack_comma) fail("an optional group after arguments starts with '[,'");
    std::vector<Argument> group;
    read_list(group);
    chain.push_back(std::move(group));
    if (!done() && peek() == '[') read_chain(chain, false);
    if (done() || peek() != ']') fail("missing ']'");
    ++at_;
  }

  void read_repeat(std::vector<Argument>& repeat) {
    ++at_;
    if (done() || peek() != ',') fail("a repeated group starts with '{,'");
    ++at_;
    read_list(repeat);
    if (done() || peek() != '}') fail("missing '}'");
    ++at_;
  }

  Argument read_argument() {
    Argument arg;
    for (auto [word, mode] : {std::pair{std::string_view("var "), ArgMode::Var},
                              std::pair{std::string_view("ref "), ArgMode::Ref},
                              std::pair{std::string_view("uint "), ArgMode::Unsigned}}) {
      if (text_.substr(at_, word.size()) == word) {
        arg.mode = mode;
        at_ += word.size();
        break;
      }
    }
    size_t start = at_;
    while (!done() && std::isalnum(static_cast<unsigned char>(peek()))) ++at_;
    if (at_ == start || !std::isalpha(static_cast<unsigned char>(text_[start])))
      fail("expected an argument name at '" + std::string(text_.substr(start)) + "'");
    arg.type = ArgType::Float;
    if (!done()) {
      switch (peek()) {
        case '%': arg.type = ArgType::Int; ++at_; break;
        case '&': arg.type = ArgType::Long; ++at_; break;
        case '$': arg.type = ArgType::String; ++at_; break;
        case '*': arg.type = ArgType::AnyNumeric; ++at_; break;
        case '?': arg.type = ArgType::Any; ++at_; break;
        default: break;
      }
    }
    arg.name = std::string(text_.substr(start, at_ - start));
    if (text_.substr(at_, 2) == "()") {
      arg.array = true;
      at_ += 2;
    }
    if (!done() && peek() == '=') {
      ++at_;
      size_t value_start = at_;
      if (!done() && peek() == '-') ++at_;
      while (!done() && std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
      int32_t value = 0;
      if (!parse_int(text_.substr(value_start, at_ - value_start), value))
        fail("bad default value for " + arg.name);
      arg.default_value = value;
    }
    if (arg.mode == ArgMode::Unsigned && arg.type != ArgType::Int) fail("a uint argument is written name%");
    if ((arg.type == ArgType::AnyNumeric || arg.type == ArgType::Any) && arg.mode == ArgMode::Value)
      fail("an argument of any type is passed by var or ref: " + arg.name);
    return arg;
  }

  std::string_view text_;
  size_t at_ = 0;
};

QRule parse_rule(std::string_view text) {
  QRule rule;
  rule.present = true;
  struct Name {
    std::string_view word;
    QRule::Counter counter;
  };
  for (Name n : {Name{"args", QRule::Counter::Args}, Name{"opt", QRule::Counter::Optional},
                 Name{"reps", QRule::Counter::Repeats}}) {
    if (text.substr(0, n.word.size()) == n.word) {
      rule.counter = n.counter;
      text.remove_prefix(n.word.size());
      if (text.empty()) return rule;
      if (text.front() != '+' && text.front() != '-') fail("bad q rule");
      if (!parse_int(text, rule.base)) fail("bad q rule");
      return rule;
    }
  }
  rule.counter = QRule::Counter::Constant;
  if (!parse_int(text, rule.base) || rule.base < 0 || rule.base > 255) fail("bad q rule '" + std::string(text) + "'");
  return rule;
}

size_t count(const std::vector<std::vector<Argument>>& chain, int groups) {
  size_t n = 0;
  for (int i = 0; i < groups; ++i) n += chain[static_cast<size_t>(i)].size();
  return n;
}

// The shape of `alt` with `groups` optional groups and `reps` repetitions.
Shape make_shape(const Alternative& alt, int groups, int reps) {
  Shape shape;
  shape.alternative = &alt;
  shape.optional = groups;
  shape.repeats = reps;
  for (const Argument& a : alt.fixed) shape.arguments.push_back(&a);
  for (size_t g = 0; g < alt.chain.size(); ++g) {
    for (const Argument& a : alt.chain[g]) {
      if (static_cast<int>(g) < groups) shape.arguments.push_back(&a);
      else if (a.default_value) shape.supplied.push_back(&a);
    }
  }
  for (int r = 0; r < reps; ++r)
    for (const Argument& a : alt.repeat) shape.arguments.push_back(&a);
  return shape;
}

std::optional<int32_t> q_of(const Alternative& alt, const Shape& shape) {
  int32_t counted = 0;
  switch (alt.q.counter) {
    case QRule::Counter::Constant: counted = 0; break;
    case QRule::Counter::Args: counted = static_cast<int32_t>(shape.arguments.size()); break;
    case QRule::Counter::Optional: counted = shape.optional; break;
    case QRule::Counter::Repeats: counted = shape.repeats; break;
  }
  int32_t q = alt.q.base + counted;
  if (q < 0 || q > 255) return std::nullopt;
  return q;
}

// --- the row ----------------------------------------------------------------

struct FormName {
  std::string_view name;
  Form form;
};
constexpr std::array<FormName, 28> kForms{{
    {"variable", Form::Variable},       {"constant", Form::Constant},
    {"compare", Form::Compare},         {"binary", Form::Binary},
    {"unary", Form::Unary},             {"percent", Form::Percent},
    {"conversion", Form::Conversion},   {"drop", Form::Drop},
    {"assign", Form::Assign},           {"printitem", Form::PrintItem},
    {"printspace", Form::PrintSpace},   {"printnewline", Form::PrintNewLine},
    {"input", Form::Input},             {"statement", Form::Statement},
    {"function", Form::Function},       {"dialogitem", Form::DialogItem},
    {"call", Form::Call},               {"callbyname", Form::CallByName},
    {"opxcall", Form::OpxCall},         {"branchiffalse", Form::BranchIfFalse},
    {"goto", Form::Goto},               {"onerr", Form::OnErr},
    {"vector", Form::Vector},           {"trap", Form::Trap},
    {"return", Form::Return},           {"zeroreturn", Form::ZeroReturn},
    {"debugonly", Form::DebugOnly},     {"evalonly", Form::EvalOnly},
}};

struct SpecialName {
  std::string_view name;
  Special special;
};
constexpr std::array<SpecialName, 14> kSpecials{{
    {"-", Special::None},          {"print", Special::Print},
    {"input", Special::Input},     {"fieldlist", Special::FieldList},
    {"logfile", Special::LogFile}, {"field", Special::Field},
    {"label", Special::Label},     {"vector", Special::Vector},
    {"trap", Special::Trap},       {"return", Special::Return},
    {"call", Special::Call},       {"callbyname", Special::CallByName},
    {"opx", Special::Opx},         {"condition", Special::Condition},
}};

bool is_operator(Form form) { return form == Form::Compare || form == Form::Binary || form == Form::Unary || form == Form::Percent; }
bool takes_template(Form form) { return form == Form::Statement || form == Form::Function || form == Form::DialogItem || form == Form::Input; }

ValueType parse_type(std::string_view s) {
  if (s == "%") return ValueType::Int;
  if (s == "&") return ValueType::Long;
  if (s == "f") return ValueType::Float;
  if (s == "$") return ValueType::String;
  if (s == "-") return ValueType::None;
  fail("bad type '" + std::string(s) + "'");
}

StackEffect parse_stack(std::string_view s) {
  StackEffect effect;
  size_t arrow = s.find('>');
  if (arrow == std::string_view::npos) fail("bad stack '" + std::string(s) + "' (POPS>PUSH)");
  std::string_view pops = s.substr(0, arrow), push = s.substr(arrow + 1);
  int32_t n = 0;
  if (pops == "args") effect.pops = StackEffect::kArgs;
  else if (parse_int(pops, n) && n >= 0 && n <= 2) effect.pops = static_cast<int8_t>(n);
  else fail("bad stack pops '" + std::string(pops) + "'");
  using P = StackEffect::Push;
  if (push == "-") effect.push = P::Nothing;
  else if (push == "%") effect.push = P::Int;
  else if (push == "&") effect.push = P::Long;
  else if (push == "f") effect.push = P::Float;
  else if (push == "$") effect.push = P::String;
  else if (push == "ref") effect.push = P::Reference;
  else if (push == "?") effect.push = P::CallResult;
  else fail("bad stack push '" + std::string(push) + "'");
  return effect;
}

void parse_flags(std::string_view s, OpSource& row) {
  if (s == "-") return;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view flag = s.substr(0, comma);
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    int32_t n = 0;
    if (flag == "trap") row.trappable = true;
    else if (flag == "left") row.access.left = true;
    else if (flag == "array") row.access.array = true;
    else if (flag == "ind") row.access.indirect = true;
    else if (flag.substr(0, 5) == "prec=" && parse_int(flag.substr(5), n) && n >= 1 && n <= 6)
      row.precedence = static_cast<uint8_t>(n);
    else if (flag == "assoc=left") row.assoc = Assoc::Left;
    else if (flag == "assoc=right") row.assoc = Assoc::Right;
    else fail("unknown flag '" + std::string(flag) + "'");
  }
}

// The checks that bind the columns together.
void check_row(const OpSource& row) {
  bool has_q_byte = takes_template(row.form) && (row.kind == 5 || row.kind == 8);
  if (takes_template(row.form)) {
    if (row.alternatives.empty()) fail("a " + std::string(form_name(row.form)) + " needs a template");
    for (const Alternative& alt : row.alternatives) {
      if (alt.q.present != has_q_byte)
        fail(has_q_byte ? "alternative '" + alt.text + "' needs a q rule (the row carries a byte)"
                        : "alternative '" + alt.text + "' has a q rule but the row carries no byte");
      if (!has_q_byte) {
        if (row.alternatives.size() != 1) fail("alternatives need a q byte to tell them apart");
        if (!alt.repeat.empty()) fail("a repeated group needs a q byte to count it");
        for (const auto& group : alt.chain)
          for (const Argument& a : group)
            if (!a.default_value) fail("an optional argument without a q byte needs a default: " + a.name);
      }
      if (!alt.chain.empty() && !alt.repeat.empty()) fail("optional groups and a repeated group together");
      if (alt.q.present && alt.q.counter == QRule::Counter::Constant && (!alt.chain.empty() || !alt.repeat.empty()))
        fail("a constant q cannot count optional or repeated groups");
      if (alt.q.counter == QRule::Counter::Optional && alt.chain.empty()) fail("q=opt without optional groups");
      if (alt.q.counter == QRule::Counter::Repeats && alt.repeat.empty()) fail("q=reps without a repeated group");
      if (!alt.word.empty() && row.form != Form::Statement) fail("ON/OFF words belong to statements");
    }
    if (row.form == Form::Input && row.alternatives.front().fixed.size() != 1) fail("INPUT/EDIT take one variable");
  } else if (!row.alternatives.empty()) {
    fail("only statements, functions, dialog items and INPUT/EDIT have templates");
  }
  if (is_operator(row.form)) {
    if (row.precedence == 0) fail("an operator needs prec=");
    if (row.form != Form::Unary && row.assoc == Assoc::None) fail("a binary operator needs assoc=");
    if (row.keyword.empty()) fail("an operator needs its symbol");
  } else if (row.precedence != 0 || row.assoc != Assoc::None) {
    fail("prec= and assoc= belong to operators");
  }
  if ((row.access.left || row.access.array || row.access.indirect) && row.form != Form::Variable)
    fail("left/array/ind belong to variables");
  if ((row.special == Special::Field) != (row.form == Form::Variable && row.access.field))
    fail("field is a variable's special");
  if (row.stack.pops == StackEffect::kArgs && !takes_template(row.form) && row.form != Form::Call &&
      row.form != Form::CallByName && row.form != Form::OpxCall)
    fail("stack 'args' needs a template or a call");
  if (row.form == Form::Function && row.type == ValueType::None) fail("a function needs its result type");
}

}  // namespace

// --- public -----------------------------------------------------------------

std::string_view form_name(Form form) {
  for (const FormName& f : kForms)
    if (f.form == form) return f.name;
  return "?";
}

std::string_view special_name(Special special) {
  for (const SpecialName& s : kSpecials)
    if (s.special == special) return s.name;
  return "?";
}

std::vector<Alternative> parse_template(std::string_view text) {
  std::vector<Alternative> alternatives;
  text = trim(text);
  if (text.empty()) fail("missing template");
  for (;;) {
    size_t bar = text.find('|');
    std::string_view part = trim(text.substr(0, bar));
    Alternative alt;
    alt.text = std::string(part);
    std::string_view arguments = part;
    size_t q = part.rfind(" q=");
    if (part.substr(0, 2) == "q=") q = 0;
    if (q != std::string_view::npos) {
      alt.q = parse_rule(part.substr(q == 0 ? 2 : q + 3));
      arguments = q == 0 ? std::string_view("-") : trim(part.substr(0, q));
    }
    if (arguments.empty()) fail("empty alternative (write '-')");
    ArgumentReader(arguments).read(alt);
    alternatives.push_back(std::move(alt));
    if (bar == std::string_view::npos) break;
    text = text.substr(bar + 1);
  }
  return alternatives;
}

std::optional<Shape> shape_for_arguments(const Alternative& alt, size_t written) {
  std::optional<Shape> shape;
  if (!alt.repeat.empty()) {
    if (written < alt.fixed.size() || (written - alt.fixed.size()) % alt.repeat.size() != 0) return std::nullopt;
    shape = make_shape(alt, 0, static_cast<int>((written - alt.fixed.size()) / alt.repeat.size()));
  } else {
    for (int groups = 0; groups <= static_cast<int>(alt.chain.size()); ++groups) {
      if (alt.fixed.size() + count(alt.chain, groups) == written) {
        shape = make_shape(alt, groups, 0);
        break;
      }
    }
    if (!shape) return std::nullopt;
  }
  if (alt.q.present) {
    std::optional<int32_t> q = q_of(alt, *shape);
    if (!q) return std::nullopt;
    shape->q = static_cast<uint8_t>(*q);
  }
  return shape;
}

std::optional<Shape> shape_for_q(const OpSource& row, uint8_t q) {
  for (const Alternative& alt : row.alternatives) {
    if (!alt.q.present) {
      // No byte: every group with defaults left to the translator.
      int groups = 0;
      while (groups < static_cast<int>(alt.chain.size()) && !alt.chain[static_cast<size_t>(groups)].front().default_value)
        ++groups;
      return make_shape(alt, groups, 0);
    }
    int32_t counted = static_cast<int32_t>(q) - alt.q.base;
    if (counted < 0) continue;
    switch (alt.q.counter) {
      case QRule::Counter::Constant:
        if (counted == 0) {
          Shape s = make_shape(alt, 0, 0);
          s.q = q;
          return s;
        }
        break;
      case QRule::Counter::Optional:
        if (counted <= static_cast<int32_t>(alt.chain.size())) {
          Shape s = make_shape(alt, counted, 0);
          s.q = q;
          return s;
        }
        break;
      case QRule::Counter::Repeats: {
        Shape s = make_shape(alt, 0, counted);
        s.q = q;
        return s;
      }
      case QRule::Counter::Args:
        if (std::optional<Shape> s = shape_for_arguments(alt, static_cast<size_t>(counted))) return s;
        break;
    }
  }
  return std::nullopt;
}

size_t stack_arguments(const Shape& shape) { return shape.arguments.size() + shape.supplied.size(); }

OpSourceTable OpSourceTable::parse(std::string_view text) {
  OpSourceTable table;
  unsigned line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    try {
      std::array<std::string_view, 10> column;
      for (std::string_view& c : column) {
        rest = trim(rest);
        size_t blank = rest.find_first_of(" \t");
        if (rest.empty()) fail("missing columns (11 expected)");
        c = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
      }
      OpSource row;
      row.line = line_number;
      int32_t n = 0;
      if (!parse_int(column[0], n, 16) || n < 0 || n > 0xFF) fail("bad code");
      row.code = static_cast<uint8_t>(n);
      if (!parse_int(column[1], n, 16) || n < 0 || n > 0xFF) fail("bad extension");
      bool two_byte = row.code == 0x57 || row.code == 0xED || row.code == 0xFF;
      if (two_byte) row.extension = static_cast<int16_t>(n);
      else if (n != 0xFF) fail("a one-byte opcode has extension ff");
      row.mnemonic = std::string(column[2]);
      if (!parse_int(column[3], n) || n < 0 || n > 14) fail("bad kind");
      row.kind = static_cast<uint8_t>(n);
      auto form = std::find_if(kForms.begin(), kForms.end(), [&](const FormName& f) { return f.name == column[5]; });
      if (form == kForms.end()) fail("unknown form '" + std::string(column[5]) + "'");
      row.form = form->form;
      // Operators always spell their symbol, so '-' there is the minus sign.
      if (column[4] != "-" || is_operator(row.form)) row.keyword = std::string(column[4]);
      row.type = parse_type(column[6]);
      row.stack = parse_stack(column[7]);
      auto special = std::find_if(kSpecials.begin(), kSpecials.end(), [&](const SpecialName& s) { return s.name == column[8]; });
      if (special == kSpecials.end()) fail("unknown special '" + std::string(column[8]) + "'");
      row.special = special->special;
      row.access.field = row.special == Special::Field;
      parse_flags(column[9], row);
      std::string_view tpl = trim(rest);
      if (tpl.empty()) fail("missing template (write '-')");
      if (takes_template(row.form)) row.alternatives = parse_template(tpl);
      else if (tpl != "-") fail("only statements, functions, dialog items and INPUT/EDIT have templates");
      check_row(row);
      table.rows_.push_back(std::move(row));
    } catch (const OpSourceError& e) {
      throw OpSourceError("opsource.tab:" + std::to_string(line_number) + ": " + e.what());
    }
  }
  table.index();
  return table;
}

void OpSourceTable::index() {
  one_byte_.assign(256, -1);
  for (auto& e : extended_) e.assign(256, -1);
  keywords_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const OpSource& row = rows_[i];
    std::vector<int16_t>& slots = row.extension < 0 ? one_byte_
                                  : extended_[row.code == 0x57 ? 0 : row.code == 0xED ? 1 : 2];
    size_t slot = row.extension < 0 ? row.code : static_cast<size_t>(row.extension);
    if (slots[slot] >= 0)
      throw OpSourceError("opsource.tab:" + std::to_string(row.line) + ": a second row for the same opcode");
    slots[slot] = static_cast<int16_t>(i);
    if (row.keyword.empty()) continue;
    std::string key = upper(row.keyword);
    auto it = std::lower_bound(keywords_.begin(), keywords_.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it == keywords_.end() || it->first != key) it = keywords_.insert(it, {key, {}});
    it->second.push_back(&row);
  }
}

std::vector<uint8_t> OpSourceTable::match(std::string_view oplcmd, bool compare_kinds) const {
  // OPLCMD.TAB: "code ext mnemonic kind" per entry, blank-separated.
  auto next = [&oplcmd]() {
    size_t start = oplcmd.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
      oplcmd = {};
      return std::string_view();
    }
    oplcmd.remove_prefix(start);
    size_t end = oplcmd.find_first_of(" \t\r\n");
    std::string_view token = oplcmd.substr(0, end);
    oplcmd.remove_prefix(end == std::string_view::npos ? oplcmd.size() : end);
    return token;
  };
  size_t i = 0;
  std::vector<uint8_t> adopted;  // OPLCMD.TAB's kinds, row by row
  for (;;) {
    std::string_view code = next();
    if (code.empty()) break;
    std::string_view ext = next(), mnemonic = next(), kind = next();
    if (kind.empty()) throw OpSourceError("OPLCMD.TAB: incomplete last entry");
    if (i >= rows_.size())
      throw OpSourceError("opsource.tab: no row for OPLCMD.TAB entry " + std::string(code) + " " + std::string(ext) + " " +
                          std::string(mnemonic));
    const OpSource& row = rows_[i++];
    int32_t c = 0, e = 0, k = 0;
    bool same = parse_int(code, c, 16) && parse_int(ext, e, 16) && parse_int(kind, k) && k >= 0 && k <= 14 &&
                c == row.code && e == (row.extension < 0 ? 0xFF : row.extension) && mnemonic == row.mnemonic &&
                (k == row.kind || !compare_kinds);
    adopted.push_back(static_cast<uint8_t>(k));
    if (!same)
      throw OpSourceError("opsource.tab:" + std::to_string(row.line) + ": row " + row.mnemonic +
                          " does not match OPLCMD.TAB entry " + std::string(code) + " " + std::string(ext) + " " +
                          std::string(mnemonic) + " " + std::string(kind));
  }
  if (i != rows_.size())
    throw OpSourceError("opsource.tab:" + std::to_string(rows_[i].line) + ": row " + rows_[i].mnemonic +
                        " is not in OPLCMD.TAB");
  return adopted;
}

void OpSourceTable::check_against(std::string_view oplcmd) const { match(oplcmd, true); }

const OpSource* OpSourceTable::find(uint8_t code, int extension) const {
  int16_t index = -1;
  if (code == 0x57 || code == 0xED || code == 0xFF) {
    if (extension >= 0 && extension <= 0xFF && !extended_[0].empty())
      index = extended_[code == 0x57 ? 0 : code == 0xED ? 1 : 2][static_cast<size_t>(extension)];
  } else if (extension < 0 && !one_byte_.empty()) {
    index = one_byte_[code];
  }
  return index < 0 ? nullptr : &rows_[static_cast<size_t>(index)];
}

const OpSource* OpSourceTable::find_mnemonic(std::string_view mnemonic) const {
  for (const OpSource& row : rows_)
    if (row.mnemonic == mnemonic) return &row;
  return nullptr;
}

std::span<const OpSource* const> OpSourceTable::keyword_rows(std::string_view keyword) const {
  std::string key = upper(keyword);
  auto it = std::lower_bound(keywords_.begin(), keywords_.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (it == keywords_.end() || it->first != key) return {};
  return it->second;
}

const OpSourceTable& OpSourceTable::builtin() {
  static const OpSourceTable table = [] {
    OpSourceTable t = parse(builtin_opsource_tab());
    // OPLCMD.TAB decides how operands are read: the rows take its kinds (a
    // test checks that the kind column says the same).
    std::vector<uint8_t> kinds = t.match(builtin_oplcmd_tab(), false);
    for (size_t r = 0; r < kinds.size(); ++r) t.rows_[r].kind = kinds[r];
    return t;
  }();
  return table;
}

}  // namespace kestren
