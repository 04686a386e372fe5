// The benchmark's inputs: the opcode table read into encodings per operand
// kind, a generator of code with a chosen mix of kinds, and the module writers.
#include "bench/generate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "kit/table_text.h"

namespace bench {

using fixture::Module;
using fixture::Procedure;

Table read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Table table;
  table.text = buffer.str();
  const std::vector<fixture::TableRow> rows = fixture::table_rows(table.text);
  table.entries = static_cast<unsigned>(rows.size());
  for (unsigned code = 0; code < 256; ++code) {
    auto first =
        std::find_if(rows.begin(), rows.end(), [&](const fixture::TableRow& r) { return r.code == code; });
    if (first == rows.end()) {
      table.unlisted.push_back(static_cast<uint8_t>(code));
    } else if (first->codeext == 0xFF) {
      if (first->kind < kind_count)
        table.by_kind[first->kind].push_back({{static_cast<uint8_t>(code)}, first->kind});
    } else {
      for (unsigned ext = 0; ext < 256; ++ext) {
        auto match = std::find_if(rows.begin(), rows.end(), [&](const fixture::TableRow& r) {
          return r.code == code && r.codeext == ext;
        });
        if (match != rows.end() && match->kind < kind_count) {
          table.by_kind[match->kind].push_back(
              {{static_cast<uint8_t>(code), static_cast<uint8_t>(ext)}, match->kind});
        }
      }
    }
  }
  // Kinds 0 (one-byte fillers) and 1 (stack references) are the ones every
  // module is made of; a kind the table lacks is left out of the mixes.
  for (unsigned kind = 0; kind < 2; ++kind) {
    if (table.by_kind[kind].empty())
      throw std::runtime_error("the table has no opcode of kind " + std::to_string(kind));
  }
  return table;
}

std::string padded_table(const Table& table) {
  std::string text;
  unsigned fillers = 65535 - std::min(table.entries, 65535u);
  char line[64];
  for (unsigned i = 0; i < fillers; ++i) {
    std::snprintf(line, sizeof line, "%x ff Filler%u 0\n", 0x100 + i, i);
    text += line;
  }
  return text + table.text;
}

namespace {

struct CodeMix {
  double weight[kind_count];  // relative frequency of each operand kind
  double unlisted = 0;        // percentage of opcodes the table does not have
  double ref_hits = 0.8;      // share of stack references that name a label
};

// A mix with every kind, weighted roughly like translated code: many
// argument-less operations and variable references, fewer constants. The two
// jump-table kinds (11 and 14) share one weight: a table has one of them.
const CodeMix typical_mix = {{40, 22, 4, 2, 4, 8, 4, 4, 1, 1, 1, 1, 3, 2, 1}, 0.5, 0.8};
// Mostly stack references, for the reference table measurement.
const CodeMix reference_mix = {{20, 70, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0.5};

struct Code {
  Bytes bytes;
  uint64_t lines = 0;               // listing lines the code decodes to
  uint64_t kinds[kind_count] = {};  // instructions of each operand kind
};

class CodeGenerator {
 public:
  CodeGenerator(const Table& table, uint32_t seed) : table(table), random(seed) {}

  // Exactly `length` bytes of code. Stack references name one of `labels`
  // (share mix.ref_hits) or one of `misses`.
  Code generate(size_t length, const CodeMix& mix, const std::vector<uint16_t>& labels,
                const std::vector<uint16_t>& misses) {
    // Kinds the table has no opcode for are never picked.
    double weight[kind_count];
    for (unsigned kind = 0; kind < kind_count; ++kind)
      weight[kind] = table.by_kind[kind].empty() ? 0 : mix.weight[kind];
    std::discrete_distribution<unsigned> pick_kind(std::begin(weight), std::end(weight));
    std::uniform_real_distribution<double> unit(0, 1);
    Code code;
    // Leave room for the longest instruction; then fill with one-byte ones.
    const size_t longest = 2 + 1 + 4 * (1 + 1 + 8) + 1;
    while (code.bytes.size() + longest < length) {
      fixture::Writer w;
      if (unit(random) < mix.unlisted / 100 && !table.unlisted.empty()) {
        w.u8(table.unlisted[random() % table.unlisted.size()]);
        code.lines += 1;
      } else {
        unsigned kind = pick_kind(random);
        const std::vector<Encoding>& choices = table.by_kind[kind];
        const Encoding& e = choices[random() % choices.size()];
        w.raw(e.opcode);
        code.lines += operand(w, kind, code.bytes.size(), length, mix, labels, misses);
        ++code.kinds[kind];
      }
      code.bytes.insert(code.bytes.end(), w.data.begin(), w.data.end());
    }
    const std::vector<Encoding>& plain = table.by_kind[0];
    std::vector<const Encoding*> one_byte;
    for (const Encoding& e : plain) {
      if (e.opcode.size() == 1) one_byte.push_back(&e);
    }
    while (code.bytes.size() < length) {
      code.bytes.push_back(one_byte[random() % one_byte.size()]->opcode[0]);
      code.lines += 1;
      ++code.kinds[0];
    }
    return code;
  }

 private:
  std::string name(size_t max) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    std::string text(1 + random() % max, ' ');
    for (char& c : text) c = letters[random() % (sizeof letters - 1)];
    return text;
  }

  // Writes one operand; returns the listing lines the instruction takes.
  uint64_t operand(fixture::Writer& w, unsigned kind, size_t at, size_t length, const CodeMix& mix,
                   const std::vector<uint16_t>& labels, const std::vector<uint16_t>& misses) {
    std::uniform_real_distribution<double> unit(0, 1);
    switch (kind) {
      case 1: {
        bool hit = !labels.empty() && (misses.empty() || unit(random) < mix.ref_hits);
        const std::vector<uint16_t>& from = hit ? labels : misses;
        w.u16(from.empty() ? static_cast<unsigned>(random() & 0xFFFF) : from[random() % from.size()]);
        return 1;
      }
      case 2: w.u32(static_cast<uint32_t>(random())); return 1;
      case 3: {
        double value;
        unsigned shape = random() % 16;
        if (shape == 0)
          value = 0;
        else if (shape == 1)
          value = INFINITY;
        else if (shape == 2)
          value = NAN;
        else
          value = (unit(random) - 0.5) * std::pow(10.0, static_cast<double>(random() % 7));
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        w.u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
        return 1;
      }
      case 4: w.str(random() % 8 == 0 ? std::string() : name(24)); return 1;
      case 5:
      case 8:
      case 12: w.u8(random() % 4 == 0 ? random() & 0xFF : random() % 26); return 1;
      case 6:
      case 9: w.u16(random() & 0xFFFF); return 1;
      case 7:
      case 11:
      case 14: {
        unsigned count = kind == 7 ? 1 : 1 + random() % 4;
        if (kind == 11) w.u8(count);
        if (kind == 14) w.u16(count);
        for (unsigned i = 0; i < count; ++i) {
          long target = static_cast<long>(random() % length);
          w.u16(static_cast<unsigned>(target - static_cast<long>(at)) & 0xFFFF);
        }
        return kind == 7 ? 1 : 1 + count;
      }
      case 10: {
        w.u8(random() % 26);
        for (unsigned fields = 1 + random() % 3; fields != 0; --fields) w.u8(random() % 4).str(name(8));
        w.u8(0xFF);
        return 1;
      }
      case 13: w.u8(random() % 8).u16(random() % 300); return 1;
      default: return 1;
    }
  }

  const Table& table;
  std::mt19937 random;
};

// The stack offsets the tool assigns to a procedure's reference entries.
std::vector<uint16_t> labels_of(const Procedure& p) {
  unsigned start_decl = 0;
  for (const auto& d : p.declarations) start_decl += static_cast<unsigned>(d.name.size()) + 4;
  for (const auto& d : p.declarations) start_decl = std::min<unsigned>(start_decl, d.offset);
  for (const auto& s : p.strings) start_decl = std::min<unsigned>(start_decl, s.first);
  for (const auto& a : p.arrays) start_decl = std::min<unsigned>(start_decl, a.first);
  std::vector<uint16_t> labels;
  for (const auto& d : p.declarations) labels.push_back(d.offset);
  unsigned start = 0x12 + start_decl;
  for (const auto& c : p.calls) {
    labels.push_back(static_cast<uint16_t>(start));
    start += static_cast<unsigned>(c.name.size()) + 2;
  }
  for (size_t i = 0; i < p.parameters.size(); ++i, start += 2) labels.push_back(static_cast<uint16_t>(start));
  for (size_t i = 0; i < p.globals.size(); ++i, start += 2) labels.push_back(static_cast<uint16_t>(start));
  return labels;
}

// A procedure with a few entries of each table, like hand-written ones.
Procedure typical_procedure(std::mt19937& random, unsigned index) {
  Procedure p;
  p.name = "PROC" + std::to_string(index);
  p.line = static_cast<uint16_t>(index);
  p.stack_size = 0x200;
  p.local_stack = 0x100;
  for (unsigned i = random() % 4; i != 0; --i) p.parameters.push_back(random() % 4);
  uint16_t offset = 0x30;
  for (unsigned i = 1 + random() % 5; i != 0; --i, offset += 8) {
    p.declarations.push_back({"glob" + std::to_string(i), static_cast<uint8_t>(random() % 4), offset});
  }
  for (unsigned i = random() % 4; i != 0; --i)
    p.calls.push_back({"callee" + std::to_string(i), static_cast<uint8_t>(random() % 3)});
  for (unsigned i = random() % 4; i != 0; --i)
    p.globals.push_back({"ext" + std::to_string(i), static_cast<uint8_t>(random() % 4)});
  if (random() % 2) p.strings.push_back({static_cast<uint16_t>(offset), 20});
  if (random() % 2) p.arrays.push_back({static_cast<uint16_t>(offset + 24), 10});
  return p;
}

// Writes the module and, when `bare` is not empty, the same module with every
// procedure's code removed (the baseline that the per-line figures subtract).
Generated write_module(Module& module, const fs::path& path, const fs::path& bare) {
  Generated g;
  for (const Procedure& p : module.procedures) g.code_bytes += p.code.size();
  g.procedures = module.procedures.size();
  Bytes bytes = module.build();
  g.file_bytes = bytes.size();
  write_file(path, bytes);
  bytes = Bytes();
  if (!bare.empty()) {
    for (Procedure& p : module.procedures) p.code = Bytes();
    write_file(bare, module.build());
  }
  return g;
}

}  // namespace

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Procedures of typical code until the code adds up to `total` bytes.
Generated large_module(const Table& table, uint64_t total, uint32_t seed, const fs::path& path,
                       const fs::path& bare) {
  CodeGenerator generator(table, seed);
  std::mt19937 random(seed);
  Module module;
  module.path = "C:\\Bench\\Large.opl";
  module.opx = std::vector<fixture::Opx>{{"Date", 0x1000025a, 0x100}, {"System", 0x1000025c, 0x100}};
  uint64_t lines = 0, code = 0, kinds[kind_count] = {};
  for (unsigned index = 0; code < total; ++index) {
    Procedure p = typical_procedure(random, index);
    size_t length = std::min<uint64_t>(65000 + random() % 536, total - code + 64);
    Code c = generator.generate(length, typical_mix, labels_of(p), {0x7FF0, 0xFFFE});
    p.code = std::move(c.bytes);
    lines += c.lines;
    for (unsigned k = 0; k < kind_count; ++k) kinds[k] += c.kinds[k];
    code += p.code.size();
    module.procedures.push_back(std::move(p));
  }
  Generated g = write_module(module, path, bare);
  g.code_lines = lines;
  std::copy(std::begin(kinds), std::end(kinds), g.kinds);
  return g;
}

// A module of exactly 1024 bytes: three procedures, the path padding it out.
Generated small_module(const Table& table, const fs::path& path, size_t bytes) {
  CodeGenerator generator(table, 7);
  std::mt19937 random(7);
  Module module;
  module.path.clear();
  // Procedures of 200 code bytes, at least three; the last one's code takes
  // up what is left but for a path of 128 bytes, and the path pads the
  // module out to `bytes`.
  const size_t path_bytes = 128;
  std::vector<Code> codes;
  for (unsigned index = 0; index < 3 || module.build().size() + path_bytes + 400 < bytes; ++index) {
    Procedure p = typical_procedure(random, index);
    size_t length = 200;
    if (index >= 2) {
      p.code.assign(200, 0);
      module.procedures.push_back(p);
      size_t with = module.build().size();
      module.procedures.pop_back();
      if (with + path_bytes + 400 >= bytes && with + path_bytes < bytes) length += bytes - with - path_bytes;
    }
    codes.push_back(generator.generate(length, typical_mix, labels_of(p), {0x7FF0}));
    p.code = codes.back().bytes;
    module.procedures.push_back(std::move(p));
  }
  size_t size = module.build().size();
  if (size + 3 > bytes || bytes - size > 255)
    throw std::runtime_error("small module does not come to its size");
  module.path = "C:\\" + std::string(bytes - size - 3, 'P');
  Generated g = write_module(module, path, {});
  g.code_lines = 0;
  for (const Code& c : codes) g.code_lines += c.lines;
  if (g.file_bytes != bytes) throw std::runtime_error("small module is not of its size");
  return g;
}

// Procedures whose reference table has `entries` entries (20000 or 10), with
// the same code: stack references to ten declarations that both have and to
// offsets that no entry has.
//
// With 20000 entries, the ten come after 255 parameters and 12000 other
// declarations and before 7735 calls, so that a search in entry order would
// pass 12265 entries to find one of them and all 20000 to find none. The
// names are empty where the format allows it, to keep the header under the
// 65535 bytes that the code offset can span. The other entries all relocate
// below 0x6000 (parameters and calls to 0x12 + their position in their
// area); the ten are at 0xc000 and up, the misses at 0xf000 and up. No
// declaration is at offset 0: that would leave every declaration unrelocated
// and so unresolved.
Generated reference_module(const Table& table, unsigned entries, unsigned procedures, const fs::path& path,
                           const fs::path& bare) {
  CodeGenerator generator(table, 99);
  std::vector<uint16_t> shared, misses;
  for (uint16_t k = 0; k < 10; ++k) shared.push_back(static_cast<uint16_t>(0xC000 + 2 * k));
  for (uint16_t k = 0; k < 16; ++k) misses.push_back(static_cast<uint16_t>(0xF000 + 2 * k));
  Module module;
  module.path = "C:\\Bench\\Refs.opl";
  const bool many = entries > 10;
  const unsigned parameters = many ? 255 : 0, declarations = many ? 12000 : 0;
  if (many && entries < 10 + parameters + declarations) throw std::runtime_error("too few reference entries");
  const unsigned calls = many ? entries - 10 - parameters - declarations : 0;
  uint64_t lines = 0;
  for (unsigned index = 0; index < procedures; ++index) {
    Procedure p;
    p.name = "REFS" + std::to_string(index);
    for (unsigned i = 0; i < parameters; ++i) p.parameters.push_back(i % 4);
    for (unsigned i = 0; i < declarations; ++i) {
      p.declarations.push_back({"", static_cast<uint8_t>(i % 4), static_cast<uint16_t>(2 + 2 * i)});
    }
    for (unsigned k = 0; k < 10; ++k)
      p.declarations.push_back({std::string{'R', static_cast<char>('0' + k)}, 0, shared[k]});
    for (unsigned i = 0; i < calls; ++i) p.calls.push_back({"", static_cast<uint8_t>(i % 3)});
    // The same generator calls for both modules: the same code.
    Code c = generator.generate(65000, reference_mix, shared, misses);
    p.code = std::move(c.bytes);
    lines += c.lines;
    module.procedures.push_back(std::move(p));
  }
  Generated g = write_module(module, path, bare);
  g.code_lines = lines;
  return g;
}

Generated access_module(const Table& table, unsigned procedures, uint64_t spacing, uint64_t entries,
                        const fs::path& path) {
  Bytes code;
  for (const Encoding& e : table.by_kind[0]) {
    if (e.opcode.size() == 1 && code.size() < 2) code.push_back(e.opcode[0]);
  }
  if (code.size() < 2) throw std::runtime_error("the table has too few one-byte opcodes of kind 0");
  const Module defaults;
  fixture::Writer file;
  file.u32(defaults.id0).u32(defaults.id1).u32(defaults.id2).u32(defaults.word3).u32(0);
  const uint32_t path_at = static_cast<uint32_t>(file.size());
  file.str("C:\\Bench\\Access.opl");
  const size_t first = file.size();
  std::vector<uint32_t> starts;
  for (unsigned i = 0; i < procedures; ++i) {
    file.data.resize(first + i * spacing, 0);
    starts.push_back(static_cast<uint32_t>(file.size()));
    Procedure p;
    p.code = code;
    file.raw(p.bytes());
  }
  const uint32_t procs_at = static_cast<uint32_t>(file.size());
  file.data.reserve(file.size() + entries * 8 + 64);
  for (uint64_t e = 0; e < entries; ++e) {
    // 17 is prime to the power-of-two counts used: the entries visit every
    // procedure in each round, 17 procedures on from the one before.
    const unsigned i = static_cast<unsigned>(e * 17 % procedures);
    file.str(std::string(1, static_cast<char>('A' + i % 26)))
        .u32(starts[i])
        .u16(static_cast<unsigned>(e & 0xFFFF));
  }
  file.u8(0);
  const uint32_t second_at = static_cast<uint32_t>(file.size());
  file.u32(defaults.id3).u16(defaults.translator).u16(defaults.ndtr).u32(path_at).u32(procs_at).u32(0);
  file.patch32(16, second_at);
  write_file(path, file.data);
  Generated g;
  g.procedures = procedures;
  g.code_bytes = code.size() * procedures;
  g.code_lines = code.size() * entries;
  g.kinds[0] = g.code_lines;
  g.file_bytes = file.size();
  return g;
}

std::vector<fs::path> er5_modules(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code error;
  if (!fs::is_directory(dir, error)) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".opo" && extension != ".app") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    char start[4] = {};
    in.read(start, 4);
    if (in && start[0] == 0x37 && start[1] == 0 && start[2] == 0 && start[3] == 0x10)
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace bench
