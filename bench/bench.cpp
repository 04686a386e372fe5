// KESTREN benchmark: generates modules and opcode tables with the module
// builder, runs kestren (and xxd on the same files, as a reference for raw
// output speed and start-up) as child processes and prints, from one run:
//
//   - listing bytes written per second on a large module, against xxd;
//   - time per run on a 1 KiB module, against xxd;
//   - time per code line with a 65535-entry opcode table against the normal
//     table, and with 20000 reference entries per procedure against 10;
//   - peak resident memory on the large module and on one four times its size.
//
// Usage: kestren_bench KESTREN OPLCMD.TAB [XXD]
// Every child writes into the same sink, a pipe that this process drains and
// counts; its standard error goes to /dev/null. Peak memory is taken through
// kestren_bench_launch. Files live in a temporary directory that is removed at
// the end, unless KESTREN_BENCH_KEEP is set.
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_builder.h"

extern char** environ;

namespace {

using fixture::Bytes;
using fixture::Module;
using fixture::Procedure;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Opcode table: the encodings that decode to each operand kind under the
// first-match rules the tool uses.

struct Encoding {
  Bytes opcode;  // one or two bytes
  unsigned kind;
};

struct Table {
  std::string text;
  unsigned entries = 0;
  std::vector<Encoding> by_kind[14];
  std::vector<uint8_t> unlisted;  // first bytes no entry has
};

Table read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Table table;
  table.text = buffer.str();
  struct Entry {
    unsigned code, ext, kind;
  };
  std::vector<Entry> entries;
  std::istringstream lines(table.text);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned code, ext, kind;
    char name[64];
    if (std::sscanf(line.c_str(), "%x %x %63s %u", &code, &ext, name, &kind) == 4) entries.push_back({code, ext, kind});
  }
  table.entries = static_cast<unsigned>(entries.size());
  for (unsigned code = 0; code < 256; ++code) {
    auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.code == code; });
    if (first == entries.end()) {
      table.unlisted.push_back(static_cast<uint8_t>(code));
    } else if (first->ext == 0xFF) {
      if (first->kind < 14) table.by_kind[first->kind].push_back({{static_cast<uint8_t>(code)}, first->kind});
    } else {
      for (unsigned ext = 0; ext < 256; ++ext) {
        auto match = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& e) { return e.code == code && e.ext == ext; });
        if (match != entries.end() && match->kind < 14) {
          table.by_kind[match->kind].push_back({{static_cast<uint8_t>(code), static_cast<uint8_t>(ext)}, match->kind});
        }
      }
    }
  }
  for (unsigned kind = 0; kind < 14; ++kind) {
    if (table.by_kind[kind].empty()) throw std::runtime_error("the table has no opcode of kind " + std::to_string(kind));
  }
  return table;
}

// The same entries placed last in a table of 65535, after filler entries
// whose codes (0x100 and up) no byte of code can match.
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

// ---------------------------------------------------------------------------
// Code generation.

struct CodeMix {
  double weight[14];  // relative frequency of each operand kind
  double unlisted = 0;  // percentage of opcodes the table does not have
  double ref_hits = 0.8;  // share of stack references that name a label
};

// A mix with every kind, weighted roughly like translated code: many
// argument-less operations and variable references, fewer constants.
const CodeMix typical_mix = {{40, 22, 4, 2, 4, 8, 4, 4, 1, 1, 1, 1, 3, 2}, 0.5, 0.8};
// Mostly stack references, for the reference table measurement.
const CodeMix reference_mix = {{20, 70, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0.5};

struct Code {
  Bytes bytes;
  uint64_t lines = 0;  // listing lines the code decodes to
  uint64_t kinds[14] = {};  // instructions of each operand kind
};

class CodeGenerator {
 public:
  CodeGenerator(const Table& table, uint32_t seed) : table(table), random(seed) {}

  // Exactly `length` bytes of code. Stack references name one of `labels`
  // (share mix.ref_hits) or one of `misses`.
  Code generate(size_t length, const CodeMix& mix, const std::vector<uint16_t>& labels,
                const std::vector<uint16_t>& misses) {
    std::discrete_distribution<unsigned> pick_kind(std::begin(mix.weight), std::end(mix.weight));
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
        if (shape == 0) value = 0;
        else if (shape == 1) value = INFINITY;
        else if (shape == 2) value = NAN;
        else value = (unit(random) - 0.5) * std::pow(10.0, static_cast<double>(random() % 7));
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        w.u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
        return 1;
      }
      case 4: w.str(random() % 8 == 0 ? std::string() : name(24)); return 1;
      case 5: case 8: case 12: w.u8(random() % 4 == 0 ? random() & 0xFF : random() % 26); return 1;
      case 6: case 9: w.u16(random() & 0xFFFF); return 1;
      case 7: case 11: {
        unsigned count = kind == 7 ? 1 : 1 + random() % 4;
        if (kind == 11) w.u8(count);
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
  for (unsigned i = random() % 4; i != 0; --i) p.calls.push_back({"callee" + std::to_string(i), static_cast<uint8_t>(random() % 3)});
  for (unsigned i = random() % 4; i != 0; --i) p.globals.push_back({"ext" + std::to_string(i), static_cast<uint8_t>(random() % 4)});
  if (random() % 2) p.strings.push_back({static_cast<uint16_t>(offset), 20});
  if (random() % 2) p.arrays.push_back({static_cast<uint16_t>(offset + 24), 10});
  return p;
}

struct Generated {
  uint64_t code_bytes = 0;
  uint64_t code_lines = 0;
  uint64_t kinds[14] = {};
  size_t procedures = 0;
  size_t file_bytes = 0;
};

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, const std::string& text) {
  write_file(path, Bytes(text.begin(), text.end()));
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

// Procedures of typical code until the code adds up to `total` bytes.
Generated large_module(const Table& table, uint64_t total, uint32_t seed, const fs::path& path, const fs::path& bare) {
  CodeGenerator generator(table, seed);
  std::mt19937 random(seed);
  Module module;
  module.path = "C:\\Bench\\Large.opl";
  module.opx = std::vector<fixture::Opx>{{"Date", 0x1000025a, 0x100}, {"System", 0x1000025c, 0x100}};
  uint64_t lines = 0, code = 0, kinds[14] = {};
  for (unsigned index = 0; code < total; ++index) {
    Procedure p = typical_procedure(random, index);
    size_t length = std::min<uint64_t>(65000 + random() % 536, total - code + 64);
    Code c = generator.generate(length, typical_mix, labels_of(p), {0x7FF0, 0xFFFE});
    p.code = std::move(c.bytes);
    lines += c.lines;
    for (unsigned k = 0; k < 14; ++k) kinds[k] += c.kinds[k];
    code += p.code.size();
    module.procedures.push_back(std::move(p));
  }
  Generated g = write_module(module, path, bare);
  g.code_lines = lines;
  std::copy(std::begin(kinds), std::end(kinds), g.kinds);
  return g;
}

// A module of exactly 1024 bytes: three procedures, the path padding it out.
Generated small_module(const Table& table, const fs::path& path) {
  CodeGenerator generator(table, 7);
  std::mt19937 random(7);
  Module module;
  module.path.clear();
  uint64_t lines = 0;
  for (unsigned index = 0; index < 3; ++index) {
    Procedure p = typical_procedure(random, index);
    Code c = generator.generate(200, typical_mix, labels_of(p), {0x7FF0});
    p.code = std::move(c.bytes);
    lines += c.lines;
    module.procedures.push_back(std::move(p));
  }
  size_t size = module.build().size();
  if (size + 3 > 1024 || 1024 - size > 255) throw std::runtime_error("small module does not come to 1 KiB");
  module.path = "C:\\" + std::string(1024 - size - 3, 'P');
  Generated g = write_module(module, path, {});
  g.code_lines = lines;
  if (g.file_bytes != 1024) throw std::runtime_error("small module is not 1 KiB");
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
    for (unsigned k = 0; k < 10; ++k) p.declarations.push_back({std::string{'R', static_cast<char>('0' + k)}, 0, shared[k]});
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

// ---------------------------------------------------------------------------
// Running children.

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
  double seconds = 0;
  uint64_t bytes = 0;  // written to standard output
  int status = 0;
};

// Runs `argv` in `dir` with standard output into a pipe that is drained and
// counted here, standard error and input on /dev/null.
Run run(const std::vector<std::string>& argv, const fs::path& dir) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  static char sink[256 * 1024];
  Run result;
  double start = now();
  pid_t child;
  int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
  }
  for (;;) {
    ssize_t got = read(pipe_fds[0], sink, sizeof sink);
    if (got > 0) result.bytes += static_cast<uint64_t>(got);
    else if (got == 0 || errno != EINTR) break;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = now() - start;
  close(pipe_fds[0]);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.status != 0) throw std::runtime_error(argv[0] + " failed with status " + std::to_string(result.status));
  return result;
}

// Runs each command `reps` times, interleaved, and keeps the fastest run of
// each (the output size does not vary between runs).
std::vector<Run> fastest(const std::vector<std::pair<std::vector<std::string>, fs::path>>& commands, int reps) {
  std::vector<Run> best(commands.size());
  for (int r = 0; r < reps; ++r) {
    for (size_t i = 0; i < commands.size(); ++i) {
      Run one = run(commands[i].first, commands[i].second);
      if (r == 0 || one.seconds < best[i].seconds) best[i] = one;
    }
  }
  return best;
}

// Peak resident memory of one run, measured through the launcher: a child's
// figure starts from that of the process it was forked from, and the launcher
// is small where this process, with the modules it generated, is not.
long peak_kib(const std::vector<std::string>& argv, const fs::path& dir) {
  fs::path result = dir / ".peak";
  std::vector<std::string> probe{KESTREN_BENCH_LAUNCH, result.string()};
  probe.insert(probe.end(), argv.begin(), argv.end());
  run(probe, dir);
  long kib = 0;
  std::ifstream in(result);
  if (!(in >> kib)) throw std::runtime_error("the launcher left no figure");
  return kib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string mib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

std::string machine() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname names{};
  uname(&names);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + names.sysname + " " +
         names.release + " " + names.machine;
}

// The generated modules.
struct Modules {
  Generated large, huge, small, refs_many, refs_few;
};

int bench(const std::string& kestren, const std::string& table_path, const std::string& xxd) {
  Table table = read_table(table_path);
  std::string pattern = (fs::temp_directory_path() / "kestren-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  } cleanup{getenv("KESTREN_BENCH_KEEP") ? fs::path() : dir};
  const fs::path padded = dir / "padded";
  fs::create_directory(padded);
  write_file(dir / "OPLCMD.TAB", table.text);
  write_file(padded / "OPLCMD.TAB", padded_table(table));

  const uint64_t large_code = 32ull << 20;
  Modules s;
  s.large = large_module(table, large_code, 1, dir / "large.opo", dir / "large-bare.opo");
  s.huge = large_module(table, 4 * large_code, 2, dir / "huge.opo", {});
  s.small = small_module(table, dir / "small.opo");
  s.refs_many = reference_module(table, 20000, 64, dir / "refs-20000.opo", dir / "refs-20000-bare.opo");
  s.refs_few = reference_module(table, 10, 64, dir / "refs-10.opo", dir / "refs-10-bare.opo");
  auto k = [&](const char* file) { return std::vector<std::string>{kestren, (dir / file).string()}; };
  auto x = [&](const char* file) { return std::vector<std::string>{xxd, (dir / file).string()}; };

  std::printf("KESTREN benchmark\n");
  std::printf("machine : %s\n", machine().c_str());
  std::printf("kestren : %s\nxxd     : %s\n", kestren.c_str(), xxd.c_str());
  std::printf("table   : %s (%u entries)\n", table_path.c_str(), table.entries);
  std::printf("sink    : a pipe drained by the benchmark, for kestren and xxd alike\n\n");

  // 1. Throughput.
  std::printf("1. Listing throughput on a large module\n");
  std::printf("   module: %zu bytes, %llu bytes of code in %zu procedures, %llu code lines\n",
              s.large.file_bytes, static_cast<unsigned long long>(s.large.code_bytes), s.large.procedures,
              static_cast<unsigned long long>(s.large.code_lines));
  std::printf("   instructions by operand kind:");
  for (unsigned kind = 0; kind < 14; ++kind) {
    std::printf(" %u:%llu", kind, static_cast<unsigned long long>(s.large.kinds[kind]));
  }
  std::printf("\n");
  std::vector<Run> big = fastest({{k("large.opo"), dir}, {x("large.opo"), dir}}, 5);
  double k_rate = static_cast<double>(big[0].bytes) / big[0].seconds;
  double x_rate = static_cast<double>(big[1].bytes) / big[1].seconds;
  std::printf("   kestren: %llu listing bytes in %.3f s = %.0f MB/s (fastest of 5)\n",
              static_cast<unsigned long long>(big[0].bytes), big[0].seconds, k_rate / 1e6);
  std::printf("   xxd    : %llu dump bytes in %.3f s = %.0f MB/s (fastest of 5)\n",
              static_cast<unsigned long long>(big[1].bytes), big[1].seconds, x_rate / 1e6);
  double throughput_ratio = k_rate / x_rate;
  std::printf("   ratio of bytes written per second, kestren / xxd: %.2f   (target >= 2: %s)\n\n", throughput_ratio,
              verdict(throughput_ratio >= 2));

  // 2. Start-up.
  std::printf("2. Time per run on a 1 KiB module (start-up and table load included)\n");
  std::printf("   module: %zu bytes, %zu procedures, %llu code lines\n", s.small.file_bytes, s.small.procedures,
              static_cast<unsigned long long>(s.small.code_lines));
  const int small_reps = 400;
  std::vector<double> k_small, x_small;
  for (int i = 0; i < 20; ++i) {  // warm-up
    run(k("small.opo"), dir);
    run(x("small.opo"), dir);
  }
  for (int i = 0; i < small_reps; ++i) {
    k_small.push_back(run(k("small.opo"), dir).seconds);
    x_small.push_back(run(x("small.opo"), dir).seconds);
  }
  double k_med = median(k_small), x_med = median(x_small);
  double small_ratio = k_med / x_med;
  std::printf("   kestren: median %.0f us, fastest %.0f us (%d runs)\n", k_med * 1e6,
              *std::min_element(k_small.begin(), k_small.end()) * 1e6, small_reps);
  std::printf("   xxd    : median %.0f us, fastest %.0f us (%d runs)\n", x_med * 1e6,
              *std::min_element(x_small.begin(), x_small.end()) * 1e6, small_reps);
  std::printf("   ratio of medians, kestren / xxd: %.2f   (target <= 1.5: %s)\n\n", small_ratio,
              verdict(small_ratio <= 1.5));

  // 3. Table sizes. Time per code line = (time on the module - time on the
  // same module with no code) / code lines: start-up, table load and the
  // header listing cancel out.
  std::printf("3. Lookup cost against table sizes\n");
  std::printf("   time per code line = (time on module - time on the same module with every code length 0)"
              " / code lines,\n   fastest of 5 runs each, so start-up, table load and header listing cancel out\n");
  std::vector<Run> tables = fastest({{k("large.opo"), dir},
                                     {k("large-bare.opo"), dir},
                                     {k("large.opo"), padded},
                                     {k("large-bare.opo"), padded}},
                                    5);
  double lines = static_cast<double>(s.large.code_lines);
  double normal_line = (tables[0].seconds - tables[1].seconds) / lines;
  double padded_line = (tables[2].seconds - tables[3].seconds) / lines;
  double opcode_ratio = padded_line / normal_line;
  std::printf("   opcode table, %u entries  : %.2f ns per code line (module %.3f s, bare %.3f s)\n", table.entries,
              normal_line * 1e9, tables[0].seconds, tables[1].seconds);
  std::printf("   opcode table, 65535 entries: %.2f ns per code line (module %.3f s, bare %.3f s);"
              " the real entries last\n",
              padded_line * 1e9, tables[2].seconds, tables[3].seconds);
  std::printf("   ratio 65535 / %u entries: %.2f   (target <= 1.2: %s)\n", table.entries, opcode_ratio,
              verdict(opcode_ratio <= 1.2));
  if (tables[0].bytes != tables[2].bytes) std::printf("   WARNING: the two tables gave listings of different sizes\n");

  std::vector<Run> refs = fastest({{k("refs-20000.opo"), dir},
                                   {k("refs-20000-bare.opo"), dir},
                                   {k("refs-10.opo"), dir},
                                   {k("refs-10-bare.opo"), dir}},
                                  5);
  double many_line = (refs[0].seconds - refs[1].seconds) / static_cast<double>(s.refs_many.code_lines);
  double few_line = (refs[2].seconds - refs[3].seconds) / static_cast<double>(s.refs_few.code_lines);
  double ref_ratio = many_line / few_line;
  std::printf("   module: %zu procedures of 65000 code bytes, %llu code lines, about 70%% of them stack references\n",
              s.refs_many.procedures, static_cast<unsigned long long>(s.refs_many.code_lines));
  std::printf("   20000 reference entries: %.2f ns per code line (module %.3f s, bare %.3f s)\n", many_line * 1e9,
              refs[0].seconds, refs[1].seconds);
  std::printf("   10 reference entries   : %.2f ns per code line (module %.3f s, bare %.3f s)\n", few_line * 1e9,
              refs[2].seconds, refs[3].seconds);
  std::printf("   ratio 20000 / 10 entries: %.2f   (target <= 1.2: %s)\n", ref_ratio, verdict(ref_ratio <= 1.2));
  // The code listings must be the same; the module listings minus the bare
  // ones may differ by a few bytes of header positions printed without width.
  int64_t code_difference = static_cast<int64_t>(refs[0].bytes - refs[1].bytes) -
                            static_cast<int64_t>(refs[2].bytes - refs[3].bytes);
  if (code_difference < -64 || code_difference > 64) {
    std::printf("   WARNING: the code listings differ in size by %lld bytes\n", static_cast<long long>(code_difference));
  }
  std::printf("\n");

  // 4. Memory.
  std::printf("4. Peak resident memory (wait4 ru_maxrss, through a launcher that uses the C library only)\n");
  double large_rss = static_cast<double>(peak_kib(k("large.opo"), dir)) * 1024;
  double huge_rss = static_cast<double>(peak_kib(k("huge.opo"), dir)) * 1024;
  double small_rss = static_cast<double>(peak_kib(k("small.opo"), dir)) * 1024;
  double xxd_rss = static_cast<double>(peak_kib(x("large.opo"), dir)) * 1024;
  std::printf("   kestren, large module (%s)          : %s\n", mib(static_cast<double>(s.large.file_bytes)).c_str(),
              mib(large_rss).c_str());
  std::printf("   kestren, module 4 times as large (%s): %s\n", mib(static_cast<double>(s.huge.file_bytes)).c_str(),
              mib(huge_rss).c_str());
  std::printf("   for reference: kestren on the 1 KiB module %s, xxd on the large module %s\n", mib(small_rss).c_str(),
              mib(xxd_rss).c_str());
  const double limit = 16.0 * 1024 * 1024;
  bool memory_met = large_rss < limit && huge_rss < limit && huge_rss <= large_rss + 256 * 1024;
  std::printf("   ratio 4x / 1x: %.2f   (target: independent of input size and under 16 MiB: %s)\n", huge_rss / large_rss,
              verdict(memory_met));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s KESTREN OPLCMD.TAB [XXD]\n", argv[0]);
    return 2;
  }
  try {
    return bench(fs::absolute(argv[1]).string(), argv[2], argc > 3 ? argv[3] : "/usr/bin/xxd");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestren_bench: %s\n", e.what());
    return 1;
  }
}
