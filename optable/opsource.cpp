// The loader of opsource.tab, its template parser, the lookups and the
// shape arithmetic (see opsource.h).
#include "optable/opsource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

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

// The table is ASCII; these do not depend on the C library's locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Scanning a row eight bytes at a time: the columns are padded with runs of
// spaces. The byte of a word that comes first in memory is its lowest on a
// little-endian machine, its highest on a big-endian one.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kSpaces = 0x20 * kOnes, kTabs = 0x09 * kOnes;

uint64_t load8(const char* at) {
  uint64_t eight = 0;
  std::memcpy(&eight, at, 8);
  return eight;
}

// The index of the first byte in memory of a word that is not zero.
int first_nonzero_byte(uint64_t v) {
  return (std::endian::native == std::endian::little ? std::countr_zero(v) : std::countl_zero(v)) / 8;
}

// The high bit of each zero byte of v set, every other bit clear.
uint64_t zero_bytes(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F * kOnes;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// The first character from `at` on that is not a blank (' ', '\t', '\r').
const char* skip_blanks(const char* at, const char* stop) {
  while (stop - at >= 8) {
    uint64_t other = load8(at) ^ kSpaces;
    if (other != 0) {
      at += first_nonzero_byte(other);
      break;
    }
    at += 8;
  }
  while (at != stop && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  return at;
}

// The first blank (' ' or '\t') from `at` on, or `stop`.
const char* find_blank(const char* at, const char* stop) {
  while (stop - at >= 8) {
    uint64_t eight = load8(at);
    uint64_t blanks = zero_bytes(eight ^ kSpaces) | zero_bytes(eight ^ kTabs);
    if (blanks != 0) return at + first_nonzero_byte(blanks);
    at += 8;
  }
  while (at != stop && *at != ' ' && *at != '\t') ++at;
  return at;
}

// a and b are the same but for the case of letters.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// FNV-1a over the letters in upper case (the keyword index's hash).
uint32_t keyword_hash(std::string_view word) {
  uint32_t hash = 2166136261u;
  for (char c : word) hash = (hash ^ static_cast<unsigned char>(upper(c))) * 16777619u;
  return hash;
}

// A number in `base` (10 or 16) with an optional sign, the whole of `s`, at
// most 0x7FFFFFFF in size.
bool parse_int(std::string_view s, int32_t& value, int base = 10) {
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    int digit = c >= '0' && c <= '9'               ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return false;
    v = v * base + digit;
    if (v > 0x7FFFFFFF) return false;
  }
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
    size_t n = 1;
    for (size_t i = at_; i < text_.size() && text_[i] != '[' && text_[i] != '{' && text_[i] != ']' && text_[i] != '}'; ++i)
      n += text_[i] == ',';
    out.reserve(out.size() + n);
    for (;;) {
      read_argument(out.emplace_back());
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

  void read_argument(Argument& arg) {
    std::string_view rest = text_.substr(at_);
    if (rest.substr(0, 4) == "var ") {
      arg.mode = ArgMode::Var;
      at_ += 4;
    } else if (rest.substr(0, 4) == "ref ") {
      arg.mode = ArgMode::Ref;
      at_ += 4;
    } else if (rest.substr(0, 5) == "uint ") {
      arg.mode = ArgMode::Unsigned;
      at_ += 5;
    }
    size_t start = at_;
    while (!done() && is_alnum(peek())) ++at_;
    if (at_ == start || !is_alpha(text_[start]))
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
    arg.name = text_.substr(start, at_ - start);
    if (text_.substr(at_, 2) == "()") {
      arg.array = true;
      at_ += 2;
    }
    if (!done() && peek() == '=') {
      ++at_;
      size_t value_start = at_;
      if (!done() && peek() == '-') ++at_;
      while (!done() && is_digit(peek())) ++at_;
      int32_t value = 0;
      if (!parse_int(text_.substr(value_start, at_ - value_start), value))
        fail("bad default value for " + arg.name);
      arg.default_value = value;
    }
    if (arg.mode == ArgMode::Unsigned && arg.type != ArgType::Int) fail("a uint argument is written name%");
    if ((arg.type == ArgType::AnyNumeric || arg.type == ArgType::Any) && arg.mode == ArgMode::Value)
      fail("an argument of any type is passed by var or ref: " + arg.name);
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
  shape.arguments.reserve(alt.fixed.size() + count(alt.chain, std::min(groups, static_cast<int>(alt.chain.size()))) +
                          static_cast<size_t>(reps) * alt.repeat.size());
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

// a == b, the first letters compared first (most names differ there).
bool same_word(std::string_view a, std::string_view b) { return a.size() == b.size() && a[0] == b[0] && a == b; }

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
    else if (flag == "er5") row.layouts = OpSource::in_er5;
    else if (flag == "s3") row.layouts = OpSource::in_series3;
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

// Runs f, adding "opsource.tab:LINE: " to the message of what it throws.
template <class F>
void at_line(unsigned line, F f) {
  try {
    f();
  } catch (const OpSourceError& e) {
    throw OpSourceError("opsource.tab:" + std::to_string(line) + ": " + e.what());
  }
}

// The columns of a row line (trimmed, not a comment), separated by blanks;
// the template, last, runs to the end of the line.
class Columns {
 public:
  explicit Columns(std::string_view line) : at_(line.data()), stop_(line.data() + line.size()) {}
  std::string_view next() {
    at_ = skip_blanks(at_, stop_);
    if (at_ == stop_) fail("missing columns (11 expected)");
    const char* start = at_;
    at_ = find_blank(at_, stop_);
    return std::string_view(start, static_cast<size_t>(at_ - start));
  }
  std::string_view rest() {
    at_ = skip_blanks(at_, stop_);
    return std::string_view(at_, static_cast<size_t>(stop_ - at_));
  }

 private:
  const char* at_;
  const char* stop_;
};

// Reads the rest of a row: type, stack, special, flags and the template.
void read_rest(std::string_view rest, OpSource& row) {
  Columns columns(rest);
  std::string_view type = columns.next(), stack = columns.next(), special_name = columns.next(),
                   flags = columns.next(), tpl = columns.rest();  // the line's end is trimmed
  row.type = parse_type(type);
  row.stack = parse_stack(stack);
  const SpecialName* special = nullptr;
  for (const SpecialName& s : kSpecials)
    if (same_word(s.name, special_name)) {
      special = &s;
      break;
    }
  if (special == nullptr) fail("unknown special '" + std::string(special_name) + "'");
  row.special = special->special;
  row.access.field = row.special == Special::Field;
  parse_flags(flags, row);
  if (tpl.empty()) fail("missing template (write '-')");
  if (takes_template(row.form)) row.alternatives = parse_template(tpl);
  else if (tpl != "-") fail("only statements, functions, dialog items and INPUT/EDIT have templates");
  check_row(row);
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
  alternatives.reserve(1 + static_cast<size_t>(std::count(text.begin(), text.end(), '|')));
  for (;;) {
    size_t bar = text.find('|');
    std::string_view part = trim(text.substr(0, bar));
    Alternative& alt = alternatives.emplace_back();
    alt.text = part;
    std::string_view arguments = part;
    size_t q = part.rfind(" q=");
    if (part.substr(0, 2) == "q=") q = 0;
    if (q != std::string_view::npos) {
      alt.q = parse_rule(part.substr(q == 0 ? 2 : q + 3));
      arguments = q == 0 ? std::string_view("-") : trim(part.substr(0, q));
    }
    if (arguments.empty()) fail("empty alternative (write '-')");
    ArgumentReader(arguments).read(alt);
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

// The columns that the lookups need: code, extension, mnemonic, kind,
// keyword and form.
std::string_view OpSourceTable::read_head(std::string_view line, Head& head) {
  Columns columns(line);
  std::string_view code = columns.next(), extension = columns.next(), mnemonic = columns.next(),
                   kind = columns.next(), keyword = columns.next(), form_name = columns.next();
  int32_t n = 0;
  if (!parse_int(code, n, 16) || n < 0 || n > 0xFF) fail("bad code");
  head.code = static_cast<uint8_t>(n);
  if (!parse_int(extension, n, 16) || n < 0 || n > 0xFF) fail("bad extension");
  bool two_byte = head.code == 0x57 || head.code == 0xED || head.code == 0xFF;
  if (two_byte) head.extension = static_cast<int16_t>(n);
  else if (n != 0xFF) fail("a one-byte opcode has extension ff");
  head.mnemonic = mnemonic;
  if (!parse_int(kind, n) || n < 0 || n > 14) fail("bad kind");
  head.kind = static_cast<uint8_t>(n);
  const FormName* form = nullptr;
  for (const FormName& f : kForms) {
    if (same_word(f.name, form_name)) {
      form = &f;
      break;
    }
  }
  if (form == nullptr) fail("unknown form '" + std::string(form_name) + "'");
  head.form = form->form;
  // Operators always spell their symbol, so '-' there is the minus sign.
  if (keyword != "-" || is_operator(head.form)) head.keyword = keyword;
  return columns.rest();
}

OpSourceTable::Rows::Rows(size_t capacity)
    : rows_(std::allocator<OpSource>().allocate(capacity)),
      made_(std::make_unique<std::atomic<bool>[]>(capacity)),
      capacity_(capacity) {}

OpSourceTable::Rows& OpSourceTable::Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    clear();
    rows_ = std::exchange(other.rows_, nullptr);
    made_ = std::move(other.made_);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void OpSourceTable::Rows::clear() {
  if (rows_ == nullptr) return;
  for (size_t i = 0; i < capacity_; ++i)
    if (made(i)) rows_[i].~OpSource();
  std::allocator<OpSource>().deallocate(rows_, capacity_);
  rows_ = nullptr;
  made_.reset();
  capacity_ = 0;
}

OpSourceTable OpSourceTable::parse(std::string_view text) { return read(text, true); }

OpSourceTable OpSourceTable::read(std::string_view text, bool in_full) {
  OpSourceTable table;
  size_t lines = 1;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++lines;
  table.heads_.reserve(lines);
  table.rows_ = Rows(lines);
  unsigned line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    Head& head = table.heads_.emplace_back();
    head.line = line_number;
    at_line(line_number, [&] { head.rest = read_head(line, head); });
    // In full: each row made as it is read, so that a text's first bad row
    // is the one reported.
    if (in_full) {
      size_t i = table.heads_.size() - 1;
      table.make(i);
      head.mnemonic = table.row(i).mnemonic;
      head.keyword = table.row(i).keyword;
      head.rest = {};
    }
  }
  table.index();
  return table;
}

void OpSourceTable::make_now(size_t i) const {
  static std::mutex reading;
  std::lock_guard<std::mutex> lock(reading);
  if (!rows_.made(i)) make(i);
}

void OpSourceTable::make(size_t i) const {
  const Head& head = heads_[i];
  OpSource* row = new (rows_.data() + i) OpSource;
  try {
    row->code = head.code;
    row->extension = head.extension;
    row->mnemonic = head.mnemonic;
    row->kind = head.kind;
    row->keyword = head.keyword;
    row->form = head.form;
    row->line = head.line;
    at_line(head.line, [&] { read_rest(head.rest, *row); });
  } catch (...) {
    row->~OpSource();
    throw;
  }
  rows_.set_made(i);
}

void OpSourceTable::index() {
  opcodes_ = filled(-1);
  for (size_t i = 0; i < heads_.size(); ++i) {
    const Head& head = heads_[i];
    size_t group = head.extension < 0 ? 0 : head.code == 0x57 ? 1 : head.code == 0xED ? 2 : 3;
    int16_t& slot = opcodes_[group * 256 + (group == 0 ? head.code : static_cast<size_t>(head.extension))];
    if (slot >= 0)
      throw OpSourceError("opsource.tab:" + std::to_string(head.line) + ": a second row for the same opcode");
    slot = static_cast<int16_t>(i);
  }

  // The keywords: an open-addressing hash table of the words in upper case,
  // each slot naming a run of keyword_rows_ that holds the word's rows in
  // table order. First the slots and their counts, then the runs. (At most
  // 1024 rows get here, one per opcode.)
  size_t size = 64;
  while (size < 2 * heads_.size()) size *= 2;
  keywords_.assign(size, Keyword{});
  keyword_rows_.assign(0, nullptr);
  std::vector<uint16_t> slot_of(heads_.size(), 0);
  size_t keyed = 0;
  for (size_t i = 0; i < heads_.size(); ++i) {
    if (heads_[i].keyword.empty()) continue;
    uint32_t hash = keyword_hash(heads_[i].keyword);
    size_t slot = keyword_slot(heads_[i].keyword, hash);
    Keyword& k = keywords_[slot];
    if (k.count == 0) {
      k.hash = hash;
      k.row = static_cast<uint16_t>(i);
    }
    ++k.count;
    slot_of[i] = static_cast<uint16_t>(slot);
    ++keyed;
  }
  uint16_t first = 0;
  for (Keyword& k : keywords_) {
    k.first = first;
    first = static_cast<uint16_t>(first + k.count);
    k.count = 0;
  }
  keyword_rows_.resize(keyed);
  for (size_t i = 0; i < heads_.size(); ++i) {
    if (heads_[i].keyword.empty()) continue;
    Keyword& k = keywords_[slot_of[i]];
    keyword_rows_[k.first + k.count++] = rows_.data() + i;
  }
}

size_t OpSourceTable::keyword_slot(std::string_view word, uint32_t hash) const {
  size_t mask = keywords_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Keyword& k = keywords_[slot];
    if (k.count == 0 || (k.hash == hash && equal_ignoring_case(word, heads_[k.row].keyword))) return slot;
  }
}

void OpSourceTable::check_against(std::string_view oplcmd) const {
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
  for (;;) {
    std::string_view code = next();
    if (code.empty()) break;
    std::string_view ext = next(), mnemonic = next(), kind = next();
    if (kind.empty()) throw OpSourceError("OPLCMD.TAB: incomplete last entry");
    if (i >= heads_.size())
      throw OpSourceError("opsource.tab: no row for OPLCMD.TAB entry " + std::string(code) + " " + std::string(ext) + " " +
                          std::string(mnemonic));
    const Head& row = heads_[i++];
    int32_t c = 0, e = 0, k = 0;
    bool same = parse_int(code, c, 16) && parse_int(ext, e, 16) && parse_int(kind, k) && k >= 0 && k <= 14 &&
                c == row.code && e == (row.extension < 0 ? 0xFF : row.extension) && mnemonic == row.mnemonic &&
                k == row.kind;
    if (!same)
      throw OpSourceError("opsource.tab:" + std::to_string(row.line) + ": row " + std::string(row.mnemonic) +
                          " does not match OPLCMD.TAB entry " + std::string(code) + " " + std::string(ext) + " " +
                          std::string(mnemonic) + " " + std::string(kind));
  }
  if (i != heads_.size())
    throw OpSourceError("opsource.tab:" + std::to_string(heads_[i].line) + ": row " + std::string(heads_[i].mnemonic) +
                        " is not in OPLCMD.TAB");
}

std::span<const OpSource> OpSourceTable::rows() const {
  for (size_t i = 0; i < heads_.size(); ++i) complete(i);
  return std::span<const OpSource>(rows_.data(), heads_.size());
}

const OpSource* OpSourceTable::find_mnemonic(std::string_view mnemonic) const {
  for (size_t i = 0; i < heads_.size(); ++i) {
    if (heads_[i].mnemonic != mnemonic) continue;
    complete(i);
    return &row(i);
  }
  return nullptr;
}

std::span<const OpSource* const> OpSourceTable::keyword_rows(std::string_view keyword) const {
  if (keywords_.empty()) return {};
  const Keyword& k = keywords_[keyword_slot(keyword, keyword_hash(keyword))];
  std::span<const OpSource* const> found = std::span<const OpSource* const>(keyword_rows_).subspan(k.first, k.count);
  for (const OpSource* r : found) complete(static_cast<size_t>(r - rows_.data()));
  return found;
}

std::vector<const OpSource*> OpSourceTable::rows_of_form(Form form) const {
  std::vector<const OpSource*> found;
  for (size_t i = 0; i < heads_.size(); ++i) {
    if (heads_[i].form != form) continue;
    complete(i);
    found.push_back(&row(i));
  }
  return found;
}

std::vector<std::string_view> OpSourceTable::keywords() const {
  std::vector<std::string_view> words;
  for (const Keyword& k : keywords_)
    if (k.count != 0) words.push_back(heads_[k.row].keyword);
  return words;
}

const OpSourceTable& OpSourceTable::builtin() {
  // The rows' kinds agree with the built-in OPLCMD.TAB, which decides how
  // operands are read: a test checks the two texts against each other, so
  // they are not compared at every start. Never destroyed: nothing needs it
  // at exit, and freeing every row would only cost time.
  static const OpSourceTable* const table = new OpSourceTable(read(builtin_opsource_tab(), false));
  return *table;
}

}  // namespace kestren
