// The loader of opsource.tab, its template parser, the lookups and the
// shape arithmetic (see opsource.h).
#include "optable/opsource.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "optable/table_scan.h"

namespace kestren {

namespace {

// A message without a line; the table loader adds "opsource.tab:LINE: ".
[[noreturn]] void table_problem(const std::string& message) { throw OpSourceError(message); }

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

// Copies the bytes because a column can start at any address, where reading through a cast pointer
// could be misaligned. The caller makes sure that eight bytes are left.
uint64_t load8(const char* at) {
  uint64_t eight = 0;
  std::memcpy(&eight, at, 8);
  return eight;
}

// The index of the first byte in memory of a word that is not zero.
int first_nonzero_byte(uint64_t v) {
  // `v` must not be zero: that would give 8, an index past the word. On a little-endian machine
  // 0x410000 has 16 trailing zero bits, so the index is 2.
  return (std::endian::native == std::endian::little ? std::countr_zero(v) : std::countl_zero(v)) / 8;
}

// The high bit of each zero byte of v set, every other bit clear.
uint64_t zero_bytes(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F * kOnes;
  // Adding 0x7F to the low seven bits of a byte sets its high bit unless they are all zero, and
  // never carries into the next byte. Or-ing `v` brings in the byte's own high bit. Byte 0x00
  // gives 0x7F, inverted 0x80; byte 0x01 gives 0xFF, inverted 0. The marks are exact, so the first
  // one can be sought from either end of the word.
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// The first character from `at` on that is not a blank (' ', '\t', '\r').
const char* skip_blanks(const char* at, const char* stop) {
  while (stop - at >= 8) {
    // Only a space becomes zero here, so eight spaces are passed in one step. At the first other
    // byte the plain loop takes over, because that byte may be a tab or a carriage return with
    // more blanks behind it.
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
  // A word is loaded only while eight bytes remain, so nothing past `stop` is read; the loop below
  // handles the tail.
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
    int digit = c >= '0' && c <= '9'                 ? c - '0'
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

// A number as OPLCMD.TAB writes it: lower-case hexadecimal, no leading 0.
std::string hex_number(unsigned value) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789abcdef"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// --- the template -----------------------------------------------------------

// An alternative as the template parser reads it, holding its own arguments
// until the table lays every row's out in its arrays.
struct BuiltAlternative {
  std::string_view word;
  std::vector<Argument> fixed;
  std::vector<std::vector<Argument>> chain;
  std::vector<Argument> repeat;
  QRule q;
  std::string_view text;
};

// Reads one template alternative's argument part, left to right.
class ArgumentReader {
 public:
  ArgumentReader(std::string_view text, bool series3) : text_(text), series3_(series3) {}

  void read(BuiltAlternative& alt) {
    skip_blanks();
    if (text_ == "-") return;
    // A leading ON/OFF word.
    for (std::string_view word : {"OFF", "ON"}) {
      if (text_.substr(0, word.size()) == word &&
          (text_.size() == word.size() || text_[word.size()] == '[')) {
        alt.word = word;
        at_ = word.size();
        break;
      }
    }
    if (alt.word.empty()) {
      if (!done() && peek() != '[') read_list(alt.fixed);
    }
    if (!done() && peek() == '[')
      read_chain(alt.chain, alt.word.empty() && alt.fixed.empty());
    else if (!done() && peek() == '{')
      read_repeat(alt.repeat);
    if (!done()) table_problem("unexpected '" + std::string(text_.substr(at_)) + "' in the arguments");
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void skip_blanks() { text_ = trim(text_); }

  // argument {"," argument}, stopping before '[', '{', ']', '}' or the end.
  void read_list(std::vector<Argument>& out) {
    size_t n = 1;
    for (size_t i = at_;
         i < text_.size() && text_[i] != '[' && text_[i] != '{' && text_[i] != ']' && text_[i] != '}'; ++i)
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
    if (!done() && peek() == ',')
      ++at_;
    else if (!first_may_lack_comma)
      table_problem("an optional group after arguments starts with '[,'");
    std::vector<Argument> group;
    read_list(group);
    chain.push_back(std::move(group));
    if (!done() && peek() == '[') read_chain(chain, false);
    if (done() || peek() != ']') table_problem("missing ']'");
    ++at_;
  }

  void read_repeat(std::vector<Argument>& repeat) {
    ++at_;
    if (done() || peek() != ',') table_problem("a repeated group starts with '{,'");
    ++at_;
    read_list(repeat);
    if (done() || peek() != '}') table_problem("missing '}'");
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
      table_problem("expected an argument name at '" + std::string(text_.substr(start)) + "'");
    arg.type = ArgType::Float;
    if (!done()) {
      switch (peek()) {
        case '%':
          arg.type = ArgType::Int;
          ++at_;
          break;
        case '&':
          arg.type = ArgType::Long;
          ++at_;
          break;
        case '@':
          arg.type = series3_ ? ArgType::Int : ArgType::Long;
          ++at_;
          break;
        case '$':
          arg.type = ArgType::String;
          ++at_;
          break;
        case '*':
          arg.type = ArgType::AnyNumeric;
          ++at_;
          break;
        case '?':
          arg.type = ArgType::Any;
          ++at_;
          break;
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
        table_problem("bad default value for " + std::string(arg.name));
      arg.default_value = value;
    }
    if (arg.mode == ArgMode::Unsigned && arg.type != ArgType::Int)
      table_problem("a uint argument is written name%");
    if ((arg.type == ArgType::AnyNumeric || arg.type == ArgType::Any) && arg.mode == ArgMode::Value)
      table_problem("an argument of any type is passed by var or ref: " + std::string(arg.name));
  }

  std::string_view text_;
  bool series3_;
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
      if (text.front() != '+' && text.front() != '-') table_problem("bad q rule");
      if (!parse_int(text, rule.base)) table_problem("bad q rule");
      return rule;
    }
  }
  rule.counter = QRule::Counter::Constant;
  if (!parse_int(text, rule.base) || rule.base < 0 || rule.base > 255)
    table_problem("bad q rule '" + std::string(text) + "'");
  return rule;
}

template <class Chain>
size_t count(const Chain& chain, int groups) {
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
  shape.arguments.reserve(alt.fixed.size() +
                          count(alt.chain, std::min(groups, static_cast<int>(alt.chain.size()))) +
                          static_cast<size_t>(reps) * alt.repeat.size());
  for (const Argument& a : alt.fixed) shape.arguments.push_back(&a);
  for (size_t g = 0; g < alt.chain.size(); ++g) {
    for (const Argument& a : alt.chain[g]) {
      if (static_cast<int>(g) < groups)
        shape.arguments.push_back(&a);
      else if (a.default_value)
        shape.supplied.push_back(&a);
    }
  }
  for (int r = 0; r < reps; ++r)
    for (const Argument& a : alt.repeat) shape.arguments.push_back(&a);
  return shape;
}

// Turns a shape into its byte, the reverse of what shape_for_q does. With q=args-1, three
// arguments give 2; defaults in `supplied` are not counted. A sum outside 0 to 255 gives nullopt.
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
    {"variable", Form::Variable},
    {"constant", Form::Constant},
    {"compare", Form::Compare},
    {"binary", Form::Binary},
    {"unary", Form::Unary},
    {"percent", Form::Percent},
    {"conversion", Form::Conversion},
    {"drop", Form::Drop},
    {"assign", Form::Assign},
    {"printitem", Form::PrintItem},
    {"printspace", Form::PrintSpace},
    {"printnewline", Form::PrintNewLine},
    {"input", Form::Input},
    {"statement", Form::Statement},
    {"function", Form::Function},
    {"dialogitem", Form::DialogItem},
    {"call", Form::Call},
    {"callbyname", Form::CallByName},
    {"opxcall", Form::OpxCall},
    {"branchiffalse", Form::BranchIfFalse},
    {"goto", Form::Goto},
    {"onerr", Form::OnErr},
    {"vector", Form::Vector},
    {"trap", Form::Trap},
    {"return", Form::Return},
    {"zeroreturn", Form::ZeroReturn},
    {"debugonly", Form::DebugOnly},
    {"evalonly", Form::EvalOnly},
}};

struct SpecialName {
  std::string_view name;
  Special special;
};
constexpr std::array<SpecialName, 14> kSpecials{{
    {"-", Special::None},
    {"print", Special::Print},
    {"input", Special::Input},
    {"fieldlist", Special::FieldList},
    {"logfile", Special::LogFile},
    {"field", Special::Field},
    {"label", Special::Label},
    {"vector", Special::Vector},
    {"trap", Special::Trap},
    {"return", Special::Return},
    {"call", Special::Call},
    {"callbyname", Special::CallByName},
    {"opx", Special::Opx},
    {"condition", Special::Condition},
}};

// a == b, the first letters compared first (most names differ there).
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a[0] == b[0] && a == b;
}

bool is_operator(Form form) {
  return form == Form::Compare || form == Form::Binary || form == Form::Unary || form == Form::Percent;
}
bool takes_template(Form form) {
  return form == Form::Statement || form == Form::Function || form == Form::DialogItem || form == Form::Input;
}

ValueType parse_type(std::string_view s, bool series3) {
  if (s == "%") return ValueType::Int;
  if (s == "&") return ValueType::Long;
  if (s == "a") return series3 ? ValueType::Int : ValueType::Long;
  if (s == "f") return ValueType::Float;
  if (s == "$") return ValueType::String;
  if (s == "-") return ValueType::None;
  table_problem("bad type '" + std::string(s) + "'");
}

StackEffect parse_stack(std::string_view s, bool series3) {
  StackEffect effect;
  size_t arrow = s.find('>');
  if (arrow == std::string_view::npos) table_problem("bad stack '" + std::string(s) + "' (POPS>PUSH)");
  std::string_view pops = s.substr(0, arrow), push = s.substr(arrow + 1);
  int32_t n = 0;
  if (pops == "args")
    effect.pops = StackEffect::kArgs;
  else if (parse_int(pops, n) && n >= 0 && n <= 2)
    effect.pops = static_cast<int8_t>(n);
  else
    table_problem("bad stack pops '" + std::string(pops) + "'");
  using P = StackEffect::Push;
  if (push == "-")
    effect.push = P::Nothing;
  else if (push == "%")
    effect.push = P::Int;
  else if (push == "&")
    effect.push = P::Long;
  else if (push == "a")
    effect.push = series3 ? P::Int : P::Long;
  else if (push == "f")
    effect.push = P::Float;
  else if (push == "$")
    effect.push = P::String;
  else if (push == "ref")
    effect.push = P::Reference;
  else if (push == "?")
    effect.push = P::CallResult;
  else
    table_problem("bad stack push '" + std::string(push) + "'");
  return effect;
}

void parse_flags(std::string_view s, OpSource& row) {
  if (s == "-") return;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view flag = s.substr(0, comma);
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    int32_t n = 0;
    if (flag == "trap")
      row.trappable = true;
    else if (flag == "uint")
      row.to_unsigned = true;
    else if (flag == "er5")
      row.layouts = OpSource::in_er5;
    else if (flag == "s3")
      row.layouts = OpSource::in_series3;
    else if (flag == "s3unsure")
      row.series3_unconfirmed = true;
    else if (flag == "left")
      row.access.left = true;
    else if (flag == "array")
      row.access.array = true;
    else if (flag == "ind")
      row.access.indirect = true;
    else if (flag.substr(0, 5) == "prec=" && parse_int(flag.substr(5), n) && n >= 1 && n <= 6)
      row.precedence = static_cast<uint8_t>(n);
    else if (flag == "assoc=left")
      row.assoc = Assoc::Left;
    else if (flag == "assoc=right")
      row.assoc = Assoc::Right;
    else
      table_problem("unknown flag '" + std::string(flag) + "'");
  }
}

// The checks that bind the columns together.
void check_row(const OpSource& row, const std::vector<BuiltAlternative>& alternatives) {
  bool has_q_byte = carries_q_byte(row);
  if (takes_template(row.form)) {
    if (alternatives.empty()) table_problem("a " + std::string(form_name(row.form)) + " needs a template");
    for (const BuiltAlternative& alt : alternatives) {
      if (alt.q.present != has_q_byte)
        table_problem(
            has_q_byte
                ? "alternative '" + std::string(alt.text) + "' needs a q rule (the row carries a byte)"
                : "alternative '" + std::string(alt.text) + "' has a q rule but the row carries no byte");
      if (!has_q_byte) {
        if (alternatives.size() != 1) table_problem("alternatives need a q byte to tell them apart");
        if (!alt.repeat.empty()) table_problem("a repeated group needs a q byte to count it");
        for (const auto& group : alt.chain)
          for (const Argument& a : group)
            if (!a.default_value)
              table_problem("an optional argument without a q byte needs a default: " + std::string(a.name));
      }
      if (!alt.chain.empty() && !alt.repeat.empty())
        table_problem("optional groups and a repeated group together");
      if (alt.q.present && alt.q.counter == QRule::Counter::Constant &&
          (!alt.chain.empty() || !alt.repeat.empty()))
        table_problem("a constant q cannot count optional or repeated groups");
      if (alt.q.counter == QRule::Counter::Optional && alt.chain.empty())
        table_problem("q=opt without optional groups");
      if (alt.q.counter == QRule::Counter::Repeats && alt.repeat.empty())
        table_problem("q=reps without a repeated group");
      if (!alt.word.empty() && row.form != Form::Statement)
        table_problem("ON/OFF words belong to statements");
    }
    if (row.form == Form::Input && alternatives.front().fixed.size() != 1)
      table_problem("INPUT/EDIT take one variable");
  } else if (!alternatives.empty()) {
    table_problem("only statements, functions, dialog items and INPUT/EDIT have templates");
  }
  if (is_operator(row.form)) {
    if (row.precedence == 0) table_problem("an operator needs prec=");
    if (row.form != Form::Unary && row.assoc == Assoc::None) table_problem("a binary operator needs assoc=");
    if (row.keyword.empty()) table_problem("an operator needs its symbol");
  } else if (row.precedence != 0 || row.assoc != Assoc::None) {
    table_problem("prec= and assoc= belong to operators");
  }
  if ((row.access.left || row.access.array || row.access.indirect) && row.form != Form::Variable)
    table_problem("left/array/ind belong to variables");
  if ((row.special == Special::Field) != (row.form == Form::Variable && row.access.field))
    table_problem("field is a variable's special");
  if (row.stack.pops == StackEffect::kArgs && !takes_template(row.form) && row.form != Form::Call &&
      row.form != Form::CallByName && row.form != Form::OpxCall)
    table_problem("stack 'args' needs a template or a call");
  if (row.form == Form::Function && row.type == ValueType::None)
    table_problem("a function needs its result type");
  if (row.to_unsigned && (row.form != Form::Conversion || row.stack.push != StackEffect::Push::Int))
    table_problem("uint belongs to conversions to an integer");
}

// Runs f, adding "opsource.tab:LINE: " to the message of what it throws.
template <class F>
void at_line(unsigned line, F f) {
  // Only an OpSourceError gets the prefix; other exceptions, such as a failed allocation, pass
  // through unchanged. `f` must not add a position itself, or the message would carry two.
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
    if (at_ == stop_) table_problem("missing columns (11 expected)");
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

// A row as it is read: the record, its alternatives still their own.
struct BuiltRow {
  OpSource row;
  std::vector<BuiltAlternative> alternatives;
};

// Parses one template (the grammar above); throws OpSourceError with the
// message only (the caller adds the line).
std::vector<BuiltAlternative> parse_template(std::string_view text, bool series3) {
  std::vector<BuiltAlternative> alternatives;
  text = trim(text);
  if (text.empty()) table_problem("missing template");
  alternatives.reserve(1 + static_cast<size_t>(std::count(text.begin(), text.end(), '|')));
  for (;;) {
    size_t bar = text.find('|');
    std::string_view part = trim(text.substr(0, bar));
    BuiltAlternative& alt = alternatives.emplace_back();
    alt.text = part;
    std::string_view arguments = part;
    size_t q = part.rfind(" q=");
    if (part.substr(0, 2) == "q=") q = 0;
    if (q != std::string_view::npos) {
      alt.q = parse_rule(part.substr(q == 0 ? 2 : q + 3));
      arguments = q == 0 ? std::string_view("-") : trim(part.substr(0, q));
    }
    if (arguments.empty()) table_problem("empty alternative (write '-')");
    ArgumentReader(arguments, series3).read(alt);
    if (bar == std::string_view::npos) break;
    text = text.substr(bar + 1);
  }
  return alternatives;
}

// Reads the columns of a row line: code, extension, mnemonic, kind,
// keyword and form, then type, stack, special, flags and the template.
void read_row(std::string_view line, BuiltRow& built, bool series3) {
  OpSource& row = built.row;
  Columns columns(line);
  std::string_view code = columns.next(), extension = columns.next(), mnemonic = columns.next(),
                   kind = columns.next(), keyword = columns.next(), form_word = columns.next();
  int32_t n = 0;
  if (!parse_int(code, n, 16) || n < 0 || n > 0xFF) table_problem("bad code");
  row.code = static_cast<uint8_t>(n);
  if (!parse_int(extension, n, 16) || n < 0 || n > 0xFF) table_problem("bad extension");
  bool two_byte = row.code == 0x57 || row.code == 0xED || row.code == 0xFF;
  if (two_byte)
    row.extension = static_cast<int16_t>(n);
  else if (n != 0xFF)
    table_problem("a one-byte opcode has extension ff");
  row.mnemonic = mnemonic;
  if (!parse_int(kind, n) || n < 0 || n > OPK_LAST) table_problem("bad kind");
  row.kind = static_cast<uint8_t>(n);
  const FormName* form = nullptr;
  for (const FormName& f : kForms) {
    if (same_word(f.name, form_word)) {
      form = &f;
      break;
    }
  }
  if (form == nullptr) table_problem("unknown form '" + std::string(form_word) + "'");
  row.form = form->form;
  // Operators always spell their symbol, so '-' there is the minus sign.
  if (keyword != "-" || is_operator(row.form)) row.keyword = keyword;

  std::string_view type = columns.next(), stack = columns.next(), special_name = columns.next(),
                   flags = columns.next(), tpl = columns.rest();  // the line's end is trimmed
  row.type = parse_type(type, series3);
  row.stack = parse_stack(stack, series3);
  const SpecialName* special = nullptr;
  for (const SpecialName& s : kSpecials)
    if (same_word(s.name, special_name)) {
      special = &s;
      break;
    }
  if (special == nullptr) table_problem("unknown special '" + std::string(special_name) + "'");
  row.special = special->special;
  row.access.field = row.special == Special::Field;
  parse_flags(flags, row);
  if (tpl.empty()) table_problem("missing template (write '-')");
  if (takes_template(row.form))
    built.alternatives = parse_template(tpl, series3);
  else if (tpl != "-")
    table_problem("only statements, functions, dialog items and INPUT/EDIT have templates");
  check_row(row, built.alternatives);
}

}  // namespace

// The arrays of a parsed table: its text, which every view of the rows
// points into, and the rows, alternatives, argument groups and arguments
// laid out one after the other, as the built-in table's constants are.
struct OpSourceTable::Storage {
  std::string text;
  std::vector<Argument> arguments;
  std::vector<std::span<const Argument>> groups;
  std::vector<Alternative> alternatives;
  std::vector<OpSource> rows;
  std::array<int16_t, 4 * 256> opcodes{};
  std::vector<Keyword> keywords;
  std::vector<const OpSource*> keyword_rows;
};

OpSourceTable::OpSourceTable(std::unique_ptr<Storage> storage)
    : parts_{storage->rows,      storage->opcodes, storage->keywords,    storage->keyword_rows,
             storage->arguments, storage->groups,  storage->alternatives},
      storage_(std::move(storage)) {}

OpSourceTable::OpSourceTable(const Parts& parts) : parts_(parts) { index_conversions(); }

void OpSourceTable::index_conversions() {
  // Each row of the form, by its from-type, its result and whether that is
  // unsigned; the first of each.
  conversions_.fill(nullptr);
  for (const OpSource& row : parts_.rows) {
    if (row.form != Form::Conversion) continue;
    size_t from = static_cast<uint8_t>(row.type);
    using P = StackEffect::Push;
    size_t to = row.stack.push == P::Int     ? 0
                : row.stack.push == P::Long  ? 1
                : row.stack.push == P::Float ? 2
                                             : 3;
    if (from >= 3 || to >= 3) continue;
    const OpSource*& slot = conversions_[(from * 3 + to) * 2 + row.to_unsigned];
    if (!slot) slot = &row;
  }
}
OpSourceTable::OpSourceTable(OpSourceTable&&) noexcept = default;
OpSourceTable& OpSourceTable::operator=(OpSourceTable&&) noexcept = default;
OpSourceTable::~OpSourceTable() = default;

// --- public -----------------------------------------------------------------

bool carries_q_byte(const OpSource& row) {
  return takes_template(row.form) && (row.kind == OPK_BYTE || row.kind == OPK_ONOFF);
}

bool ends_statement(Form form) {
  switch (form) {
    case Form::Drop:
    case Form::Assign:
    case Form::PrintItem:
    case Form::PrintSpace:
    case Form::PrintNewLine:
    case Form::Input:
    case Form::Statement:
    case Form::DialogItem:
    case Form::BranchIfFalse:
    case Form::Goto:
    case Form::OnErr:
    case Form::Vector:
    case Form::Return:
    case Form::ZeroReturn: return true;
    default: return false;
  }
}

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

std::optional<Shape> shape_for_arguments(const Alternative& alt, size_t written) {
  std::optional<Shape> shape;
  if (!alt.repeat.empty()) {
    if (written < alt.fixed.size() || (written - alt.fixed.size()) % alt.repeat.size() != 0)
      return std::nullopt;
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
      while (groups < static_cast<int>(alt.chain.size()) &&
             !alt.chain[static_cast<size_t>(groups)].front().default_value)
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

// Defaults that the source does not write are counted too.
size_t stack_arguments(const Shape& shape) { return shape.arguments.size() + shape.supplied.size(); }

uint32_t OpSourceTable::keyword_hash(std::string_view word) {
  // FNV-1a over the letters in upper case.
  uint32_t hash = 2166136261u;
  for (char c : word) hash = (hash ^ static_cast<unsigned char>(upper(c))) * 16777619u;
  return hash;
}

OpSourceTable OpSourceTable::parse(std::string_view text, bool series3) {
  auto storage = std::make_unique<Storage>();
  storage->text = text;
  text = storage->text;

  // The rows in order, each read in full as it comes, so that a text's
  // first bad row is the one reported.
  std::vector<BuiltRow> built;
  unsigned line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    BuiltRow& row = built.emplace_back();
    row.row.line = line_number;
    at_line(line_number, [&] { read_row(line, row, series3); });
  }

  // The arrays, each given its whole size first, so that what points into
  // them stays where it points.
  size_t arguments = 0, groups = 0, alternatives = 0;
  for (const BuiltRow& r : built) {
    alternatives += r.alternatives.size();
    for (const BuiltAlternative& a : r.alternatives) {
      arguments += a.fixed.size() + a.repeat.size();
      groups += a.chain.size();
      for (const std::vector<Argument>& g : a.chain) arguments += g.size();
    }
  }
  storage->arguments.reserve(arguments);
  storage->groups.reserve(groups);
  storage->alternatives.reserve(alternatives);
  storage->rows.reserve(built.size());
  auto lay_out = [&storage](const std::vector<Argument>& list) {
    size_t first = storage->arguments.size();
    storage->arguments.insert(storage->arguments.end(), list.begin(), list.end());
    return std::span<const Argument>(storage->arguments.data() + first, list.size());
  };
  for (BuiltRow& r : built) {
    size_t first_alternative = storage->alternatives.size();
    for (const BuiltAlternative& a : r.alternatives) {
      Alternative& alt = storage->alternatives.emplace_back();
      alt.word = a.word;
      alt.fixed = lay_out(a.fixed);
      size_t first_group = storage->groups.size();
      for (const std::vector<Argument>& g : a.chain) storage->groups.push_back(lay_out(g));
      alt.chain =
          std::span<const std::span<const Argument>>(storage->groups.data() + first_group, a.chain.size());
      alt.repeat = lay_out(a.repeat);
      alt.q = a.q;
      alt.text = a.text;
    }
    r.row.alternatives =
        std::span<const Alternative>(storage->alternatives.data() + first_alternative, r.alternatives.size());
    storage->rows.push_back(r.row);
  }

  // The opcodes' index.
  storage->opcodes.fill(-1);
  for (size_t i = 0; i < storage->rows.size(); ++i) {
    const OpSource& row = storage->rows[i];
    size_t group = row.extension < 0 ? 0 : row.code == 0x57 ? 1 : row.code == 0xED ? 2 : 3;
    int16_t& slot =
        storage->opcodes[group * 256 + (group == 0 ? row.code : static_cast<size_t>(row.extension))];
    if (slot >= 0)
      throw OpSourceError("opsource.tab:" + std::to_string(row.line) + ": a second row for the same opcode");
    slot = static_cast<int16_t>(i);
  }

  // The keywords: an open-addressing hash table of the words in upper case,
  // each slot naming a run of keyword_rows that holds the word's rows in
  // table order. First the slots and their counts, then the runs. (At most
  // 1024 rows get here, one per opcode.)
  OpSourceTable table(std::move(storage));
  Storage& s = *table.storage_;
  size_t size = 64;
  while (size < 2 * s.rows.size()) size *= 2;
  s.keywords.assign(size, Keyword{});
  table.parts_.keywords = s.keywords;
  std::vector<uint16_t> slot_of(s.rows.size(), 0);
  size_t keyed = 0;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].keyword.empty()) continue;
    uint32_t hash = keyword_hash(s.rows[i].keyword);
    size_t slot = table.keyword_slot(s.rows[i].keyword, hash);
    Keyword& k = s.keywords[slot];
    if (k.count == 0) {
      k.hash = hash;
      k.row = static_cast<uint16_t>(i);
    }
    ++k.count;
    slot_of[i] = static_cast<uint16_t>(slot);
    ++keyed;
  }
  uint16_t first = 0;
  for (Keyword& k : s.keywords) {
    k.first = first;
    first = static_cast<uint16_t>(first + k.count);
    k.count = 0;
  }
  s.keyword_rows.resize(keyed);
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].keyword.empty()) continue;
    Keyword& k = s.keywords[slot_of[i]];
    s.keyword_rows[k.first + k.count++] = &s.rows[i];
  }
  table.parts_.keyword_rows = s.keyword_rows;
  table.series3_ = series3;
  table.index_conversions();
  return table;
}

size_t OpSourceTable::keyword_slot(std::string_view word, uint32_t hash) const {
  size_t mask = parts_.keywords.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Keyword& k = parts_.keywords[slot];
    if (k.count == 0 || (k.hash == hash && equal_ignoring_case(word, parts_.rows[k.row].keyword)))
      return slot;
  }
}

void OpSourceTable::check_against(std::string_view oplcmd) const {
  // The entries as the table loader scans them.
  TableText source(oplcmd);
  Entries entries;
  source.open();
  if (!scan_entries(source, entries, 0xFFFF)) throw OpSourceError("OPLCMD.TAB: out of memory");
  std::span<const OpSource> rows = parts_.rows;
  size_t i = 0;
  for (; i < entries.size(); ++i) {
    const INSTR& entry = entries.data()[i];
    std::string described = hex_number(entry.code) + " " + hex_number(entry.codeext) + " " + entry.mnemonic;
    if (i >= rows.size()) throw OpSourceError("opsource.tab: no row for OPLCMD.TAB entry " + described);
    const OpSource& row = rows[i];
    bool same = entry.code == row.code && entry.codeext == (row.extension < 0 ? 0xFF : row.extension) &&
                row.mnemonic == entry.mnemonic && entry.param == row.kind;
    if (!same)
      throw OpSourceError("opsource.tab:" + std::to_string(row.line) + ": row " + std::string(row.mnemonic) +
                          " does not match OPLCMD.TAB entry " + described + " " +
                          std::to_string(entry.param));
  }
  if (i != rows.size())
    throw OpSourceError("opsource.tab:" + std::to_string(rows[i].line) + ": row " +
                        std::string(rows[i].mnemonic) + " is not in OPLCMD.TAB");
}

const OpSource* OpSourceTable::find_mnemonic(std::string_view mnemonic) const {
  for (const OpSource& row : parts_.rows)
    if (row.mnemonic == mnemonic) return &row;
  return nullptr;
}

std::span<const OpSource* const> OpSourceTable::keyword_rows(std::string_view keyword) const {
  if (parts_.keywords.empty()) return {};
  const Keyword& k = parts_.keywords[keyword_slot(keyword, keyword_hash(keyword))];
  return parts_.keyword_rows.subspan(k.first, k.count);
}

std::vector<const OpSource*> OpSourceTable::rows_of_form(Form form) const {
  std::vector<const OpSource*> found;
  for (const OpSource& row : parts_.rows)
    if (row.form == form) found.push_back(&row);
  return found;
}

uint8_t OpSourceTable::precedence(std::string_view keyword, Form form) const {
  for (const OpSource* row : keyword_rows(keyword))
    if (row->form == form) return row->precedence;
  return 0;
}

const OpSource* OpSourceTable::conversion(ValueType from, ValueType to, bool to_unsigned) const {
  size_t f = static_cast<uint8_t>(from), t = static_cast<uint8_t>(to);
  return f < 3 && t < 3 ? conversions_[(f * 3 + t) * 2 + to_unsigned] : nullptr;
}

std::vector<std::string_view> OpSourceTable::keywords() const {
  std::vector<std::string_view> words;
  for (const Keyword& k : parts_.keywords)
    if (k.count != 0) words.push_back(parts_.rows[k.row].keyword);
  return words;
}

}  // namespace kestren
