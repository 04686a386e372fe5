// The build's table maker: reads OPLCMD.TAB with the table loader's own
// scanner and optable/opsource.tab with the per-opcode reader, checks that
// the two have the same rows, and writes them as constants of the program:
// the two texts, the table's entries, and the per-opcode rows with their
// indexes (optable/builtin_tables.h, optable/shipped_entries.h and
// OpSourceTable::builtin()). A disagreement, or a row that does not read,
// ends it with the message and status 1, which stops the build.
//
//   kestren-make-tables OPLCMD.TAB opsource.tab TABLES.cpp ROWS.cpp
//
// TABLES.cpp gets the texts and the entries, ROWS.cpp the per-opcode rows;
// each is written only when what it holds changes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "optable/opsource.h"
#include "optable/table_scan.h"

namespace {

using namespace kestren;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A C++ string literal of `text`, with its length (a text may hold a 0).
std::string literal(std::string_view text) {
  std::string out = "std::string_view(\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\", " + std::to_string(text.size()) + ")";
}

// A text as an array of its bytes, 16 a line, ending in a 0 that is not
// part of it.
void write_bytes(std::ostream& out, const char* name, std::string_view text) {
  out << "const char " << name << "[] = {";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char byte[8];
    std::snprintf(byte, sizeof byte, " 0x%02x,", static_cast<unsigned char>(text[i]));
    out << byte;
  }
  out << "\n    0x00};\n";
}

const char* type_name(ValueType type) {
  switch (type) {
    case ValueType::Int: return "ValueType::Int";
    case ValueType::Long: return "ValueType::Long";
    case ValueType::Float: return "ValueType::Float";
    case ValueType::String: return "ValueType::String";
    case ValueType::None: break;
  }
  return "ValueType::None";
}

const char* arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::Int: return "ArgType::Int";
    case ArgType::Long: return "ArgType::Long";
    case ArgType::Float: return "ArgType::Float";
    case ArgType::String: return "ArgType::String";
    case ArgType::AnyNumeric: return "ArgType::AnyNumeric";
    case ArgType::Any: break;
  }
  return "ArgType::Any";
}

const char* arg_mode_name(ArgMode mode) {
  switch (mode) {
    case ArgMode::Value: return "ArgMode::Value";
    case ArgMode::Unsigned: return "ArgMode::Unsigned";
    case ArgMode::Var: return "ArgMode::Var";
    case ArgMode::Ref: break;
  }
  return "ArgMode::Ref";
}

const char* counter_name(QRule::Counter counter) {
  switch (counter) {
    case QRule::Counter::Constant: return "QRule::Counter::Constant";
    case QRule::Counter::Args: return "QRule::Counter::Args";
    case QRule::Counter::Optional: return "QRule::Counter::Optional";
    case QRule::Counter::Repeats: break;
  }
  return "QRule::Counter::Repeats";
}

const char* push_name(StackEffect::Push push) {
  using P = StackEffect::Push;
  switch (push) {
    case P::Nothing: return "StackEffect::Push::Nothing";
    case P::Int: return "StackEffect::Push::Int";
    case P::Long: return "StackEffect::Push::Long";
    case P::Float: return "StackEffect::Push::Float";
    case P::String: return "StackEffect::Push::String";
    case P::Reference: return "StackEffect::Push::Reference";
    case P::CallResult: break;
  }
  return "StackEffect::Push::CallResult";
}

const char* assoc_name(Assoc assoc) {
  switch (assoc) {
    case Assoc::None: return "Assoc::None";
    case Assoc::Left: return "Assoc::Left";
    case Assoc::Right: break;
  }
  return "Assoc::Right";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// A span into one of the arrays written below, by its place in that array.
template <class T>
std::string span_of(const char* array, std::span<const T> all, std::span<const T> part) {
  if (part.empty()) return "{}";
  return "{" + std::string(array) + " + " + std::to_string(part.data() - all.data()) + ", " +
         std::to_string(part.size()) + "}";
}

// Each array has one element more than its rows (an empty one last), so
// that none is of size 0.
void write_rows(std::ostream& out, const OpSourceTable& table) {
  const OpSourceTable::Parts& parts = table.parts();
  out << "constexpr Argument kArguments[] = {\n";
  for (const Argument& a : parts.arguments) {
    out << "    {" << literal(a.name) << ", " << arg_type_name(a.type) << ", " << arg_mode_name(a.mode)
        << ", " << boolean(a.array) << ", ";
    if (a.default_value)
      out << "std::optional<int32_t>(" << *a.default_value << ")";
    else
      out << "std::nullopt";
    out << "},\n";
  }
  out << "    {}};\n\n";

  out << "constexpr std::span<const Argument> kGroups[] = {\n";
  for (std::span<const Argument> g : parts.groups)
    out << "    " << span_of("kArguments", parts.arguments, g) << ",\n";
  out << "    {}};\n\n";

  out << "constexpr Alternative kAlternatives[] = {\n";
  for (const Alternative& a : parts.alternatives) {
    out << "    {" << literal(a.word) << ", " << span_of("kArguments", parts.arguments, a.fixed) << ", "
        << span_of("kGroups", parts.groups, a.chain) << ", "
        << span_of("kArguments", parts.arguments, a.repeat) << ", {" << boolean(a.q.present) << ", "
        << counter_name(a.q.counter) << ", " << a.q.base << "}, " << literal(a.text) << "},\n";
  }
  out << "    {}};\n\n";

  out << "constexpr OpSource kRows[] = {\n";
  for (const OpSource& r : parts.rows) {
    out << "    {" << unsigned{r.code} << ", " << r.extension << ", " << literal(r.mnemonic) << ", "
        << unsigned{r.kind} << ", " << literal(r.keyword) << ", Form(" << static_cast<unsigned>(r.form)
        << "), " << type_name(r.type) << ", {" << int{r.stack.pops} << ", " << push_name(r.stack.push)
        << "}, Special(" << static_cast<unsigned>(r.special) << "), " << boolean(r.trappable) << ", "
        << boolean(r.to_unsigned) << ", " << unsigned{r.layouts} << ", " << boolean(r.series3_unconfirmed)
        << ", {" << boolean(r.access.left) << ", " << boolean(r.access.array) << ", "
        << boolean(r.access.indirect) << ", " << boolean(r.access.field) << "}, " << unsigned{r.precedence}
        << ", " << assoc_name(r.assoc) << ", " << span_of("kAlternatives", parts.alternatives, r.alternatives)
        << ", " << r.line << "},  // " << r.mnemonic << "\n";
  }
  out << "    {}};\n\n";

  out << "constexpr int16_t kOpcodes[4 * 256] = {";
  for (size_t i = 0; i < parts.opcodes.size(); ++i)
    out << (i % 16 == 0 ? "\n   " : "") << " " << parts.opcodes[i] << ",";
  out << "\n};\n\n";

  out << "constexpr OpSourceTable::Keyword kKeywords[] = {\n";
  for (const OpSourceTable::Keyword& k : parts.keywords)
    out << "    {" << k.hash << "u, " << k.row << ", " << k.first << ", " << k.count << "},\n";
  out << "    {}};\n\n";

  out << "constexpr const OpSource* kKeywordRows[] = {\n";
  for (const OpSource* r : parts.keyword_rows) out << "    kRows + " << (r - parts.rows.data()) << ",\n";
  out << "    nullptr};\n\n";

  out << "constexpr OpSourceTable::Parts kParts{\n"
      << "    std::span<const OpSource>(kRows, " << parts.rows.size() << "),\n"
      << "    std::span<const int16_t, 4 * 256>(kOpcodes),\n"
      << "    std::span<const OpSourceTable::Keyword>(kKeywords, " << parts.keywords.size() << "),\n"
      << "    std::span<const OpSource* const>(kKeywordRows, " << parts.keyword_rows.size() << "),\n"
      << "    std::span<const Argument>(kArguments, " << parts.arguments.size() << "),\n"
      << "    std::span<const std::span<const Argument>>(kGroups, " << parts.groups.size() << "),\n"
      << "    std::span<const Alternative>(kAlternatives, " << parts.alternatives.size() << "),\n"
      << "};\n\n";
}

// Written only when it changes, so that an unchanged table rebuilds nothing.
void write_if_changed(const char* path, const std::string& text) {
  std::ifstream existing(path, std::ios::binary);
  if (existing &&
      std::string(std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()) == text)
    return;
  existing.close();
  std::ofstream written(path, std::ios::binary | std::ios::trunc);
  written << text;
  written.close();
  if (!written) throw std::runtime_error(std::string("cannot write ") + path);
}

void write_entries(std::ostream& out, const Entries& entries) {
  out << "constexpr INSTR kEntries[] = {\n";
  for (unsigned i = 0; i < entries.size(); ++i) {
    const INSTR& e = entries.data()[i];
    out << "    {" << e.code << ", " << e.codeext << ", \"";
    for (unsigned char c : std::string_view(e.mnemonic)) {
      if (c == '\\' || c == '"' || c == '?') out << '\\';
      out << static_cast<char>(c);
    }
    out << "\", " << e.param << ", " << unsigned{e.length} << "},\n";
  }
  out << "    {}};\n\n";
}

int make(const char* oplcmd_path, const char* opsource_path, const char* table_path, const char* rows_path) {
  std::string oplcmd = read_file(oplcmd_path), opsource = read_file(opsource_path);
  TableText source(oplcmd);
  source.open();
  Entries entries;
  if (!scan_entries(source, entries, 0xFFFF)) throw std::runtime_error("out of memory");
  if (entries.size() == 0) throw std::runtime_error(std::string(oplcmd_path) + ": no entries");
  OpSourceTable table = OpSourceTable::parse(opsource);
  table.check_against(oplcmd);

  std::ostringstream table_out;
  table_out
      << "// Generated by optable/make_tables.cpp from OPLCMD.TAB and optable/opsource.tab: do not edit.\n"
         "#include \"optable/builtin_tables.h\"\n"
         "#include \"optable/shipped_entries.h\"\n\n"
         "namespace kestren {\n"
         "namespace {\n\n";
  write_bytes(table_out, "kOplcmdTab", oplcmd);
  table_out << "\n";
  write_bytes(table_out, "kOpsourceTab", opsource);
  table_out << "\n";
  write_entries(table_out, entries);
  table_out << "}  // namespace\n\n"
               "// Each text array ends in a 0 that is not part of the text.\n"
               "std::string_view builtin_oplcmd_tab() { return std::string_view(kOplcmdTab, sizeof "
               "kOplcmdTab - 1); }\n"
               "std::string_view builtin_opsource_tab() { return std::string_view(kOpsourceTab, sizeof "
               "kOpsourceTab - 1); }\n\n"
               "std::span<const INSTR> shipped_entries() { return std::span<const INSTR>(kEntries, "
            << entries.size()
            << "); }\n\n"
               "}  // namespace kestren\n";

  // The rows apart, so that a program that never asks for them (the
  // listing) does not carry them.
  std::ostringstream rows_out;
  rows_out << "// Generated by optable/make_tables.cpp from optable/opsource.tab: do not edit.\n"
              "#include <optional>\n"
              "#include <span>\n\n"
              "#include \"optable/builtin_tables.h\"\n"
              "#include \"optable/opsource.h\"\n\n"
              "namespace kestren {\n"
              "namespace {\n\n";
  write_rows(rows_out, table);
  rows_out << "}  // namespace\n\n"
              "const OpSourceTable& OpSourceTable::builtin() {\n"
              "  static const OpSourceTable table(kParts);\n"
              "  return table;\n"
              "}\n\n"
              "// Read from the built-in text on first use: only a Series 3 run needs it.\n"
              "const OpSourceTable& OpSourceTable::builtin_series3() {\n"
              "  static const OpSourceTable table = parse(builtin_opsource_tab(), true);\n"
              "  return table;\n"
              "}\n\n"
              "}  // namespace kestren\n";
  write_if_changed(table_path, table_out.str());
  write_if_changed(rows_path, rows_out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kestren-make-tables OPLCMD.TAB opsource.tab TABLES.cpp ROWS.cpp\n");
    return 2;
  }
  try {
    return make(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestren-make-tables: %s\n", e.what());
    return 1;
  }
}
