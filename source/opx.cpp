// OPX procedures: headers, argument counts from the stack, declarations.
#include "source/opx.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "optable/vocabulary.h"
#include "progfile/program_text.h"
#include "source/literal.h"
#include "source/names.h"

namespace kestren::rebuild {

namespace {

// Goes through unsigned char because std::toupper is undefined for a negative char, which a byte
// above 127 in a header can be. Names and keywords are compared in this form, so case never
// decides a match.
std::string upper(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Text of nothing but white space comes back empty: b stops at e, and the second loop then has
// nothing to take.
std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// An integer as a header writes it: decimal, $hex, &hex, or a CONST.
bool number(std::string text, const std::map<std::string, long long>& constants, long long& value) {
  // On failure `value` may already have been overwritten ("12x" leaves 12 there), so a caller must
  // go by the return value and set its own fallback, as the DECLARE OPX branch does with -1.
  text = trim(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    text = trim(text.substr(1));
  }
  try {
    size_t used = 0;
    if (text[0] == '$' || text[0] == '&') {
      value = std::stoll(text.substr(1), &used, 16);
      // stoll saw the text without its prefix, so the prefix is counted back in: "$1F" uses 2
      // digits, plus 1 makes 3, the whole length. Anything left over, as in "$1FZ", fails the
      // length test below.
      ++used;
    } else if (std::isdigit(static_cast<unsigned char>(text[0]))) {
      value = std::stoll(text, &used, 10);
    } else {
      // A CONST is looked up with its type suffix as part of the name, and only one defined
      // earlier in the same header can be found.
      auto it = constants.find(upper(text));
      if (it == constants.end()) return false;
      value = it->second;
      used = text.size();
    }
    if (used != text.size()) return false;
  } catch (...) {
    return false;
  }
  if (negative) value = -value;
  return true;
}

// Reads one header: its CONSTs and DECLARE OPX blocks.
struct ParsedHeader {
  struct Block {
    std::string name;
    long long uid = 0;
    long long version = -1;
    std::vector<OpxHeader::Function> functions;
  };
  std::vector<Block> blocks;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, long long>> values;  // the CONSTs whose values are integers
  bool plain = true;  // nothing but comments, CONSTs and DECLARE OPX blocks
};

ParsedHeader parse_header(const ProgramText& file) {
  ParsedHeader header;
  std::map<std::string, long long> constants;
  ParsedHeader::Block* block = nullptr;
  for (std::string_view line : program_lines(file)) {
    std::string text = trim(spaced_line(line, file.form));
    std::string key = upper(text);
    // A comment: REM as a word of its own (RemoveX: is a name).
    bool rem =
        key.rfind("REM", 0) == 0 && (key.size() == 3 || !(is_name_char(key[3]) || is_type_suffix(key[3])));
    if (key.empty() || rem) continue;
    if (key.rfind("CONST ", 0) == 0) {
      std::string rest = trim(text.substr(6));
      size_t eq = rest.find('=');
      if (eq == std::string::npos) {
        header.plain = false;
        continue;
      }
      std::string name = trim(rest.substr(0, eq));
      header.names.push_back(name);
      // The value, without a comment after it (CONST KMinInt%=$8000 rem ...).
      std::string value_text = trim(rest.substr(eq + 1));
      value_text = value_text.substr(0, value_text.find_first_of(" \t"));
      long long value;
      if (number(value_text, constants, value)) {
        constants[upper(name)] = value;
        header.values.emplace_back(name, value);
      }
      continue;
    }
    if (key.rfind("DECLARE OPX", 0) == 0) {
      std::string rest = trim(text.substr(11));
      std::vector<std::string> parts;
      std::stringstream ss(rest);
      for (std::string part; std::getline(ss, part, ',');) parts.push_back(trim(part));
      if (parts.size() < 2) {
        header.plain = false;
        continue;
      }
      header.blocks.push_back({});
      block = &header.blocks.back();
      block->name = parts[0];
      if (!number(parts[1], constants, block->uid)) block->uid = -1;
      if (parts.size() != 3 || !number(parts[2], constants, block->version)) block->version = -1;
      continue;
    }
    if (key.rfind("END DECLARE", 0) == 0) {
      block = nullptr;
      continue;
    }
    if (block == nullptr) {
      header.plain = false;
      continue;
    }
    // name%:(a%,BYREF b&) : ordinal
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
      header.plain = false;
      continue;
    }
    OpxHeader::Function fn;
    fn.name = trim(text.substr(0, colon));
    std::string rest = text.substr(colon + 1);
    size_t open = rest.find('(');
    size_t last = rest.rfind(':');
    if (last == std::string::npos) continue;
    if (open != std::string::npos && open < last) {
      size_t close = rest.find(')', open);
      if (close == std::string::npos) continue;
      std::stringstream ss(rest.substr(open + 1, close - open - 1));
      for (std::string arg; std::getline(ss, arg, ',');) {
        arg = trim(arg);
        if (arg.empty()) continue;
        bool by_reference = upper(arg).rfind("BYREF ", 0) == 0;
        if (by_reference) arg = trim(arg.substr(6));
        fn.arguments.push_back(type_of_name(arg));
        fn.by_reference.push_back(by_reference);
      }
    }
    long long ordinal;
    if (!number(rest.substr(last + 1), constants, ordinal) || ordinal < 0 || ordinal > 0xFFFF) {
      header.plain = false;
      continue;
    }
    fn.ordinal = static_cast<unsigned>(ordinal);
    header.names.push_back(fn.name);
    block->functions.push_back(fn);
  }
  return header;
}

}  // namespace

namespace {

// The header files of the folders, each folder's by name. A folder that
// cannot be listed gives none.
std::vector<std::filesystem::path> header_files(const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> all;
  for (const std::string& folder : folders) try {
      std::error_code error;
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = upper(entry.path().extension().string());
        if (extension == ".OXH" || extension == ".OPH") files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      all.insert(all.end(), files.begin(), files.end());
    } catch (const std::exception&) {
    }
  return all;
}

}  // namespace

std::vector<HeaderConstant> header_constants(const std::vector<std::string>& folders) {
  std::vector<HeaderConstant> found;
  for (const auto& path : header_files(folders)) try {
      ProgramText text;
      std::string problem;
      if (!read_program_file(path.string(), text, problem)) continue;
      for (const auto& [name, value] : parse_header(text).values) {
        HeaderConstant c;
        c.name = name;
        c.file = path.filename().string();
        c.type = type_of_name(name);
        if (c.type == ValueType::Int)
          c.value = static_cast<int16_t>(static_cast<uint16_t>(value));
        else if (c.type == ValueType::Long)
          c.value = static_cast<int32_t>(static_cast<uint32_t>(value));
        else
          continue;
        found.push_back(std::move(c));
      }
    } catch (const std::exception&) {
    }
  return found;
}

std::vector<OpxHeader> find_opx_headers(const Module& module, const std::vector<std::string>& folders) {
  std::vector<OpxHeader> found;
  std::vector<bool> done(module.opx.size(), false);
  // A file or name that cannot be read: no header from it.
  {
    const std::vector<std::filesystem::path> files = header_files(folders);
    for (const auto& path : files) {
      // Regular files only, text or device form; one that cannot be read
      // or is damaged gives nothing.
      ProgramText text;
      std::string problem;
      if (!read_program_file(path.string(), text, problem)) continue;
      ParsedHeader parsed = parse_header(text);
      std::vector<OpxHeader::Block> blocks;
      for (const ParsedHeader::Block& block : parsed.blocks)
        blocks.push_back({block.name, block.uid, block.version});
      for (size_t b = 0; b < parsed.blocks.size(); ++b) {
        const ParsedHeader::Block& block = parsed.blocks[b];
        for (size_t i = 0; i < module.opx.size(); ++i) {
          if (done[i] || upper(block.name) != upper(module.opx[i].name)) continue;
          if (block.uid < 0 || static_cast<uint32_t>(block.uid) != module.opx[i].uid) continue;
          OpxHeader header;
          header.file = path.filename().string();
          header.path = path.string();
          header.opx = static_cast<unsigned>(i);
          header.functions = block.functions;
          header.names = parsed.names;
          header.blocks = blocks;
          header.block = b;
          header.plain = parsed.plain;
          found.push_back(std::move(header));
          done[i] = true;
        }
      }
    }
  }
  return found;
}

namespace {

// Argument counts from the stack: after each statement it is empty, so the
// arguments of the OPX calls in it make up what is left over.
struct Occurrence {
  OpxKey key;
  int depth;  // entries on the stack before it, counting known calls
};
struct Equation {
  int total = 0;
  std::vector<Occurrence> unknowns;
};

// The OPX procedures procedure code calls, each entered once in the
// context, with a header's signature where there is one. True when there is
// a call.
bool enter_opx_calls(ModuleContext& context, const std::vector<Instruction>& code,
                     const std::vector<OpxHeader>& headers) {
  bool any = false;
  for (const Instruction& ins : code) {
    const OpSource* row = row_of(*context.table, ins);
    if (row == nullptr || row->form != Form::OpxCall) continue;
    OpxKey key{ins.operand.letter, static_cast<unsigned>(ins.operand.value)};
    any = true;
    if (context.opx.count(key) != 0) continue;
    auto fn = std::make_shared<OpxFunction>();
    fn->opx = key.first;
    fn->ordinal = key.second;
    for (const OpxHeader& h : headers) {
      if (h.opx != key.first) continue;
      for (const OpxHeader::Function& f : h.functions) {
        if (f.ordinal != key.second) continue;
        // The suffix is printed from the result type.
        fn->name = name_stem(f.name);
        fn->result = type_of_name(f.name);
        fn->arguments = f.arguments;
        fn->by_reference = f.by_reference;
        fn->arity_known = true;
        fn->from_header = true;
      }
    }
    context.opx[key] = fn;
  }
  return any;
}

// The headers' declarations against one procedure's code: a statement whose
// OPX procedures are all declared must come out even; the OPXs of one that
// does not go into `unfit`.
void check_declarations(ModuleContext& context, const Procedure& procedure,
                        const std::vector<Instruction>& code, std::set<unsigned>& unfit) {
  int depth = 0;
  bool open = false;  // a call of a procedure no header declares
  std::set<unsigned> declared;
  for (const Instruction& ins : code) {
    const OpSource* row = row_of(*context.table, ins);
    if (row == nullptr) break;
    if (row->form == Form::OpxCall) {
      const auto& fn = context.opx[{ins.operand.letter, static_cast<unsigned>(ins.operand.value)}];
      if (fn->arity_known) {
        declared.insert(fn->opx);
      } else {
        open = true;
      }
    }
    int pops = 0, pushes = 0;
    if (open || !stack_effect(context, procedure, ins, *row, pops, pushes)) {
      open = true;
    } else {
      depth += pushes - pops;
      if (depth < 0) unfit.insert(declared.begin(), declared.end());
    }
    if (ends_statement(row->form)) {
      if (!open && depth != 0) unfit.insert(declared.begin(), declared.end());
      depth = 0;
      open = false;
      declared.clear();
    }
  }
}

// The OPXs whose header does not fit the calls: their procedures as if no
// header named them, and the headers dropped.
void drop_unfit(ModuleContext& context, const std::set<unsigned>& unfit, std::vector<OpxHeader>& headers) {
  if (unfit.empty()) return;
  for (auto& [key, fn] : context.opx) {
    if (unfit.count(key.first) == 0) continue;
    *fn = OpxFunction();
    fn->opx = key.first;
    fn->ordinal = key.second;
  }
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const OpxHeader& h) { return unfit.count(h.opx) != 0; }),
                headers.end());
}

// One procedure's statements with calls of unknown arity, as equations.
void add_equations(ModuleContext& context, const Procedure& procedure, const std::vector<Instruction>& code,
                   std::vector<Equation>& equations) {
  int depth = 0;
  std::vector<Occurrence> unknowns;
  for (const Instruction& ins : code) {
    const OpSource* row = row_of(*context.table, ins);
    if (row == nullptr) break;
    if (row->form == Form::OpxCall) {
      OpxKey key{ins.operand.letter, static_cast<unsigned>(ins.operand.value)};
      const auto& fn = context.opx[key];
      if (!fn->arity_known) {
        unknowns.push_back({key, depth});
        depth += 1;
        continue;
      }
    }
    int pops = 0, pushes = 0;
    if (!stack_effect(context, procedure, ins, *row, pops, pushes)) break;
    depth += pushes - pops;
    if (ends_statement(row->form)) {
      if (!unknowns.empty()) equations.push_back({depth, unknowns});
      unknowns.clear();
      depth = 0;
    }
  }
}

// The equations solved: where the calls of one procedure alone are open in
// a statement, their count divides what is left; else the first of several
// takes what was pushed before it, as far as the statement allows.
std::map<OpxKey, int> solve_arities(const ModuleContext& context, const std::vector<Equation>& equations) {
  std::map<OpxKey, int> arity;
  for (const auto& [key, fn] : context.opx) {
    if (fn->arity_known) arity[key] = static_cast<int>(fn->arguments.size());
  }
  for (bool progress = true; progress;) {
    progress = false;
    for (const Equation& e : equations) {
      int total = e.total;
      std::vector<const Occurrence*> open;
      for (const Occurrence& o : e.unknowns) {
        auto it = arity.find(o.key);
        if (it == arity.end()) {
          open.push_back(&o);
        } else {
          total -= it->second;
        }
      }
      if (open.empty()) continue;
      bool same =
          std::all_of(open.begin(), open.end(), [&](const Occurrence* o) { return o->key == open[0]->key; });
      if (same && total >= 0 && total % static_cast<int>(open.size()) == 0) {
        arity[open[0]->key] = total / static_cast<int>(open.size());
        progress = true;
      }
    }
    if (progress) continue;
    for (const Equation& e : equations) {
      int total = e.total;
      const Occurrence* first = nullptr;
      int known_before = 0;
      for (const Occurrence& o : e.unknowns) {
        auto it = arity.find(o.key);
        if (it != arity.end()) {
          total -= it->second;
          if (first == nullptr) known_before += it->second;
        } else if (first == nullptr) {
          first = &o;
        }
      }
      if (first == nullptr) continue;
      int take = std::max(0, std::min(total, first->depth - known_before));
      arity[first->key] = take;
      progress = true;
      break;
    }
  }
  return arity;
}

// The counts found given to the procedures, and names to those no header
// names: the OPX's name and the ordinal.
void settle_opx_functions(ModuleContext& context, const std::map<OpxKey, int>& arity) {
  const Module& module = *context.module;
  for (auto& [key, fn] : context.opx) {
    auto it = arity.find(key);
    if (fn->arity_known || it == arity.end() || it->second < 0) continue;
    fn->arity_known = true;
    fn->arguments.assign(static_cast<size_t>(it->second), ValueType::None);
    fn->by_reference.assign(static_cast<size_t>(it->second), false);
  }
  for (auto& [key, fn] : context.opx) {
    if (!fn->name.empty()) continue;
    std::string base = key.first < module.opx.size() ? module.opx[key.first].name : "opx";
    std::string name;
    for (char c : base) {
      if (is_name_char(c)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "opx" + name;
    fn->name = context.names->fresh(name + "_" + std::to_string(key.second), "");
  }
}

}  // namespace

void collect_opx_functions(ModuleContext& context,
                           const std::function<std::vector<Instruction>(size_t procedure)>& decode,
                           std::vector<OpxHeader>& headers) {
  const Module& module = *context.module;
  // Without an OPX table no call can name an OPX: nothing to look for.
  if (module.opx.empty()) return;
  // The calls entered and the headers checked against them in one pass,
  // each procedure decoded once for both: a procedure's calls are entered
  // before its statements are checked. A procedure that calls no OPX
  // procedure shows nothing about a header and gives no equation: the
  // equations' pass decodes only those that do.
  std::vector<size_t> calling;
  std::set<unsigned> unfit;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    std::vector<Instruction> code = decode(p);
    if (!enter_opx_calls(context, code, headers)) continue;
    calling.push_back(p);
    if (!headers.empty()) check_declarations(context, module.procedures[p], code, unfit);
  }
  if (calling.empty()) return;
  drop_unfit(context, unfit, headers);
  std::vector<Equation> equations;
  for (size_t p : calling) add_equations(context, module.procedures[p], decode(p), equations);
  settle_opx_functions(context, solve_arities(context, equations));
}

std::vector<std::string> opx_declarations(const ModuleContext& context,
                                          const std::vector<OpxHeader>& headers) {
  const Module& module = *context.module;
  auto header_of = [&](size_t i) -> const OpxHeader* {
    auto it = std::find_if(headers.begin(), headers.end(), [&](const OpxHeader& h) { return h.opx == i; });
    return it == headers.end() ? nullptr : &*it;
  };
  // INCLUDE declares the file's blocks where it stands: they must be this
  // OPX and the ones after it in the table, each with its name, UID and
  // version, each found in this file.
  auto includable = [&](const OpxHeader& h, size_t i) {
    if (!h.plain || h.block != 0 || h.blocks.size() > module.opx.size() - i) return false;
    for (size_t j = 0; j < h.blocks.size(); ++j) {
      const Opx& opx = module.opx[i + j];
      const OpxHeader::Block& b = h.blocks[j];
      const OpxHeader* found = header_of(i + j);
      if (found == nullptr || found->path != h.path || found->block != j) return false;
      if (upper(b.name) != upper(opx.name) || b.uid != opx.uid || b.version != opx.version) return false;
    }
    return true;
  };
  std::vector<std::string> lines;
  for (size_t i = 0; i < module.opx.size(); ++i) {
    if (const OpxHeader* header = header_of(i); header != nullptr && includable(*header, i)) {
      lines.push_back("INCLUDE \"" + header->file + "\"");
      i += header->blocks.size() - 1;
      continue;
    }
    const Opx& opx = module.opx[i];
    lines.push_back("DECLARE OPX " + opx.name + ",&" + hex_digits(opx.uid) + ",$" + hex_digits(opx.version));
    for (const auto& [key, fn] : context.opx) {
      // An ordinal no declaration can give: its calls are REM lines.
      if (key.first != i || key.second > 32767) continue;
      std::string text = "\t" + fn->name + type_suffix(fn->result) + ":";
      if (!fn->arguments.empty()) {
        text += "(";
        for (size_t k = 0; k < fn->arguments.size(); ++k) {
          if (k != 0) text += ",";
          ValueType t = fn->arguments[k] == ValueType::None ? ValueType::Long : fn->arguments[k];
          text += (fn->by_reference[k] ? "BYREF p" : "p") + std::to_string(k + 1) + type_suffix(t);
        }
        text += ")";
      }
      text += " : " + std::to_string(key.second);
      lines.push_back(text);
    }
    lines.push_back("END DECLARE");
  }
  return lines;
}

}  // namespace kestren::rebuild
