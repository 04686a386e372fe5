// Robustness on damaged input. Every truncation and a set of single-byte
// corruptions of well-formed modules, and headers whose sizes and positions
// promise far more than the file holds: on any input the tool must end by
// itself, with status 0 and only the banner on standard error, or with
// status 1 and exactly one message line after the banner.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/samples.h"
#include "tests/harness.h"

using namespace fixture;

namespace {

// Positions tried per file: every one of a file up to this size, a
// deterministic stride through a larger one. The runs are in process; the
// large sample (360 KB of code, listed whole each time) and the sanitizer
// build, several times slower, take a sparser stride.
constexpr size_t sample_positions = 512;
constexpr size_t corpus_positions = sanitized ? 256 : 1024;
constexpr size_t large_positions = sanitized ? 16 : 64;

// A sample run tries at most N positions a file: N from the environment
// variable KESTREN_TEST_SAMPLE (a positive number) when it is set; no cap
// otherwise. The sweep's summary line says when it sampled.
std::optional<size_t> sample_cap() {
  const char* text = std::getenv("KESTREN_TEST_SAMPLE");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    unsigned long cap = std::strtoul(text, &end, 10);
    if (*end != '\0' || cap == 0) {
      throw std::invalid_argument(std::string("KESTREN_TEST_SAMPLE must be a positive number, not ") + text);
    }
    return static_cast<size_t>(cap);
  }
  return std::nullopt;
}

// Positions to try in a file whose full sweep takes `full`.
size_t positions(size_t full) {
  static const std::optional<size_t> cap = sample_cap();
  return cap ? std::min(full, *cap) : full;
}

// "" when the run ended as it must on any input, else what was wrong.
std::string verdict(const Result& r) {
  if (r.timed_out) return "timed out";
  if (r.signal != 0) return "killed by signal " + std::to_string(r.signal) + ", stderr: " + r.err;
  if (r.status == 0) return r.err == banner ? "" : "status 0 with stderr: " + r.err;
  if (r.status != 1) return "exit status " + std::to_string(r.status) + ", stderr: " + r.err;
  if (r.err.rfind(banner, 0) != 0) return "status 1 without the banner, stderr: " + r.err;
  std::string message = r.err.substr(banner.size());
  if (message.size() < 2 || message.back() != '\n' || std::count(message.begin(), message.end(), '\n') != 1) {
    return "status 1 without exactly one message line, stderr: " + r.err;
  }
  return "";
}

// Runs job(0) to job(count - 1) in turn (a decoding run keeps its
// reference table in the core's own state, one run at a time); returns the
// non-empty results in index order.
std::vector<std::string> each(size_t count, const std::function<std::string(size_t)>& job) {
  std::vector<std::string> failures;
  for (size_t i = 0; i < count; ++i) {
    std::string result;
    try {
      result = job(i);
    } catch (const std::exception& error) {
      result = std::string("harness error: ") + error.what();
    }
    if (!result.empty()) failures.push_back(std::move(result));
  }
  return failures;
}

enum class Damage { truncate, flip, zero, ones };

struct Variant {
  size_t position;  // truncation length, or the byte changed
  Damage damage;
};

std::string describe(const Variant& v) {
  switch (v.damage) {
    case Damage::truncate: return "truncated to " + std::to_string(v.position) + " bytes";
    case Damage::flip: return "byte " + std::to_string(v.position) + " xor 0xff";
    case Damage::zero: return "byte " + std::to_string(v.position) + " set to 0x00";
    case Damage::ones: return "byte " + std::to_string(v.position) + " set to 0xff";
  }
  return "";
}

Bytes apply(const Bytes& original, const Variant& v) {
  if (v.damage == Damage::truncate)
    return Bytes(original.begin(), original.begin() + static_cast<long>(v.position));
  Bytes damaged = original;
  uint8_t& byte = damaged[v.position];
  byte = v.damage == Damage::flip   ? static_cast<uint8_t>(byte ^ 0xFF)
         : v.damage == Damage::zero ? 0x00
                                    : 0xFF;
  return damaged;
}

// Every truncation and every corruption of a file up to `cap` bytes long;
// beyond that, `cap` of each spread evenly, the three corruptions at
// staggered positions, plus the last few truncations.
std::vector<Variant> variants_of(const Bytes& original, size_t cap) {
  size_t size = original.size();
  size_t stride = std::max<size_t>(1, (size + cap - 1) / cap);
  std::vector<Variant> variants;
  for (size_t length = 0; length < size; length += stride) variants.push_back({length, Damage::truncate});
  for (size_t length = size > 4 ? size - 4 : 0; length < size; ++length) {
    if (length % stride != 0) variants.push_back({length, Damage::truncate});
  }
  const Damage corruptions[] = {Damage::flip, Damage::zero, Damage::ones};
  for (int k = 0; k < 3; ++k) {
    for (size_t at = stride * static_cast<size_t>(k) / 3; at < size; at += stride) {
      uint8_t byte = original[at];
      if ((corruptions[k] == Damage::zero && byte == 0x00) ||
          (corruptions[k] == Damage::ones && byte == 0xFF))
        continue;
      variants.push_back({at, corruptions[k]});
    }
  }
  return variants;
}

struct Subject {
  std::string name;
  Bytes bytes;
  size_t cap;
  bool well_formed;  // the undamaged file must decode completely
};

// Where damaged inputs that failed are kept for replay: the test's working
// directory, inside the build tree.
std::string keep_failure(const std::string& name, const Variant& v, const Bytes& bytes) {
  static const char* const tags[] = {"cut", "xor", "zero", "ones"};
  std::filesystem::path dir = std::filesystem::current_path() / "robustness-failures";
  std::filesystem::create_directories(dir);
  std::string stem = std::filesystem::path(name).stem().string();
  std::filesystem::path path =
      dir / (stem + "-" + tags[static_cast<int>(v.damage)] + "-" + std::to_string(v.position) + ".opo");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Runs the tool on the undamaged subjects, then on each of their damaged
// copies, and fails with the first few problems found.
void sweep(const std::vector<Subject>& subjects) {
  const std::string table = shipped_table();
  auto started = std::chrono::steady_clock::now();
  std::vector<Result> full(subjects.size());
  std::vector<std::string> problems = each(subjects.size(), [&](size_t i) {
    full[i] = run_module(subjects[i].bytes, table);
    std::string wrong = verdict(full[i]);
    if (wrong.empty() && subjects[i].well_formed && full[i].status != 0)
      wrong = "does not decode: " + full[i].err;
    return wrong.empty() ? wrong : subjects[i].name + " undamaged: " + wrong;
  });

  struct Job {
    size_t subject;
    Variant variant;
  };
  std::vector<Job> jobs;
  for (size_t s = 0; s < subjects.size(); ++s) {
    for (const Variant& v : variants_of(subjects[s].bytes, subjects[s].cap)) jobs.push_back({s, v});
  }
  std::vector<std::string> damaged = each(jobs.size(), [&](size_t i) {
    const Subject& subject = subjects[jobs[i].subject];
    const Result& whole = full[jobs[i].subject];
    const Variant& v = jobs[i].variant;
    Bytes bytes = apply(subject.bytes, v);
    Result r = run_module(bytes, table);
    std::string wrong = verdict(r);
    // A truncated file reads the same bytes as the whole one up to where it
    // ends, so its listing is a prefix of the whole file's; the same listing
    // when it never reached that point.
    if (wrong.empty() && v.damage == Damage::truncate) {
      if (r.status == 0 && (r.out != whole.out || whole.status != 0)) {
        wrong = "status 0 with a listing different from the whole file's";
      } else if (whole.out.compare(0, r.out.size(), r.out) != 0) {
        wrong = "listing is not a prefix of the whole file's";
      }
    }
    if (wrong.empty()) return wrong;
    return subject.name + " " + describe(v) + ": " + wrong + " (input kept as " +
           keep_failure(subject.name, v, bytes) + ")";
  });
  problems.insert(problems.end(), damaged.begin(), damaged.end());

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::optional<size_t> cap = sample_cap();
  std::printf("[  sweep   ] %zu files, %zu runs in %.1f s%s\n", subjects.size(),
              jobs.size() + subjects.size(), seconds,
              cap ? (" (sampled: at most " + std::to_string(*cap) + " positions a file)").c_str() : "");
  for (size_t i = 0; i < problems.size() && i < 20; ++i) ADD_FAILURE() << problems[i];
  EXPECT_EQ(problems.size(), 0u) << "runs that did not end cleanly";
}

// A module larger than the input stream's block cache: the walk goes back and
// forth between the procedure table at the end and procedures spread over
// several blocks.
Bytes large_module() {
  Module m;
  m.opx = std::vector<Opx>{{"DATE", 0x10000001, 0x100}};
  for (int i = 0; i < 6; ++i) {
    Procedure p;
    p.name = "P" + std::to_string(i);
    p.declarations = {{"A%", INT, 0x12}};
    p.calls = {{"P0", 0}};
    while (p.code.size() < 60000) {
      Bytes part = every_kind_code();
      p.code.insert(p.code.end(), part.begin(), part.end());
    }
    m.procedures.push_back(p);
  }
  return m.build();
}

}  // namespace

TEST(Robustness, SamplesSurviveTruncationAndCorruption) {
  std::vector<Subject> subjects;
  for (const Sample& s : structure_samples())
    subjects.push_back({s.name, s.module.build(), positions(sample_positions), true});
  sweep(subjects);
}

// On its own: its runs list 360 KB of code each, the longest of the sweeps.
TEST(Robustness, LargeModuleSurvivesTruncationAndCorruption) {
  sweep({{"large", large_module(), positions(large_positions), true}});
}

TEST(Robustness, CorpusSurvivesTruncationAndCorruption) {
  std::string dir = corpus_dir();
  if (dir.empty()) GTEST_SKIP() << no_corpus_reason();
  std::vector<Subject> subjects;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    Bytes bytes = read_file(entry.path().string());
    size_t cap = positions(bytes.size() > 64 * 1024 ? large_positions : corpus_positions);
    subjects.push_back({entry.path().filename().string(), std::move(bytes), cap, false});
  }
  std::sort(subjects.begin(), subjects.end(),
            [](const Subject& a, const Subject& b) { return a.name < b.name; });
  if (subjects.empty()) GTEST_SKIP() << "no field modules in " << dir;
  sweep(subjects);
}

// Sizes, lengths and positions far beyond what the file holds: the work and
// the memory of a run are bounded by the bytes actually present.
namespace {

// A module laid out by hand: both headers, the path, a procedure table of
// `entries` entries whose starts come from `start_of`, then `body`, which
// ends the file.
struct Layout {
  uint32_t body_at;
  uint32_t size;
};
Bytes hand_module(size_t entries, const Bytes& body,
                  const std::function<uint32_t(size_t, Layout)>& start_of) {
  const std::string path = "C:\\M.opl";
  uint32_t procs_at = 40 + 1 + static_cast<uint32_t>(path.size());
  Layout layout;
  layout.body_at = procs_at + 8 * static_cast<uint32_t>(entries) + 1;
  layout.size = layout.body_at + static_cast<uint32_t>(body.size());
  Writer w;
  w.u32(0x10000037).u32(0x10000073).u32(0x10000168).u32(0).u32(20);
  w.u32(0x10000168).u16(0x200a).u16(0x200a).u32(40).u32(procs_at).u32(0);
  w.str(path);
  for (size_t i = 0; i < entries; ++i) w.str("P").u32(start_of(i, layout)).u16(static_cast<unsigned>(i));
  w.u8(0);
  w.raw(body);
  return w.data;
}

Bytes one_procedure(const Bytes& body) {
  return hand_module(1, body, [](size_t, Layout l) { return l.body_at; });
}

// Procedure header words and parameter count, as a writer to add tables to.
Writer procedure_start(uint16_t code_length) {
  Writer w;
  w.u16(0x0a).u16(0x20).u16(code_length).u16(0).u8(0);
  return w;
}

// Code of exactly 65535 bytes, one-byte operands throughout, whose last
// instruction is a ConstInt that needs two more bytes.
Bytes longest_code() {
  Bytes code;
  while (code.size() < 0xFFFE) code.insert(code.end(), {0x4f, 0x01});
  code.push_back(0x28);
  return code;
}

// A procedure with this code, the bytes `after` behind it, and a code
// length of `length` (the code's own size by default).
Bytes with_code(const Bytes& code, const Bytes& after = {}, std::optional<uint16_t> length = std::nullopt) {
  Procedure p;
  p.code = code;
  p.code.insert(p.code.end(), after.begin(), after.end());
  p.code_length = length.value_or(static_cast<uint16_t>(code.size()));
  return p.bytes();
}

uint32_t pseudo_random(size_t i) {
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 0x9e3779b9u;
  x ^= x >> 15;
  x *= 0x85ebca6bu;
  return x ^ (x >> 13);
}

struct BoundCase {
  const char* name;
  std::function<Bytes()> build;
  int status;  // expected exit status, or -1 for either 0 or 1
};

NAMED_CASES(BoundCase)

class Bounded : public testing::TestWithParam<BoundCase> {};

const BoundCase bound_cases[] = {
    {"decls_0xffff_1_then_eof",
     [] { return one_procedure(procedure_start(0).u16(0xFFFF).str("A%").u8(INT).u16(0x12).data); }, 1},
    {"decls_0xffff_4096_eof",
     [] {
       Writer w = procedure_start(0).u16(0xFFFF);
       for (int i = 0; i < 4096; ++i) w.str("A").u8(INT).u16(0x12 + 2 * i);
       return one_procedure(w.data);
     },
     1},
    {"decls_0xffff_all_there",
     [] {
       Writer w = procedure_start(6).u16(0xFFFF);
       for (int i = 0; i < 0xFFFF / 5; ++i) w.str("A").u8(INT).u16(0x12 + 2 * i);
       w.u16(0).u8(0).u16(0).u16(0).raw(hex("00 12 00 00 fe ff"));
       // The code offset counts from the end of its own word.
       Bytes body = w.data;
       uint16_t offset = static_cast<uint16_t>(body.size() - 6 - 2);
       body[0] = static_cast<uint8_t>(offset);
       body[1] = static_cast<uint8_t>(offset >> 8);
       return one_procedure(body);
     },
     0},
    {"calls_0xffff_2_then_eof",
     [] { return one_procedure(procedure_start(0).u16(0).u16(0xFFFF).str("SUB").u8(1).str("X").u8(0).data); },
     1},
    {"globals_with_no_end",
     [] {
       Writer w = procedure_start(0).u16(0).u16(0);
       for (int i = 0; i < 8192; ++i) w.str("G%").u8(INT);
       return one_procedure(w.data);
     },
     1},
    {"code_0xffff_of_3_bytes", [] { return one_procedure(with_code(hex("28 01 00"), {}, 0xFFFF)); }, 1},
    {"last_op_past_eof", [] { return one_procedure(with_code(longest_code())); }, 1},
    {"last_op_across_length", [] { return one_procedure(with_code(longest_code(), hex("01 00"))); }, 0},
    {"procs_2048_at_random",
     [] {
       return hand_module(2048, with_code(every_kind_code()),
                          [](size_t i, Layout l) { return pseudo_random(i) % (l.size + 64); });
     },
     -1},
    {"procs_at_every_position",
     [] {
       return hand_module(4096, with_code(every_kind_code()),
                          [](size_t i, Layout) { return static_cast<uint32_t>(i); });
     },
     -1},
    {"proc_at_0xffffffff",
     [] { return hand_module(4, with_code(hex("c0")), [](size_t, Layout) { return 0xFFFFFFFFu; }); }, 1},
    {"procs_past_end_of_file",
     [] {
       Writer w{hand_module(0, hex("c0"), [](size_t, Layout) { return 0u; })};
       w.patch32(32, 0xFFFFFFF0u);
       return w.data;
     },
     1},
};

}  // namespace

TEST_P(Bounded, EndsCleanly) {
  // A run that hangs is caught by the runner's watchdog (see verdict()).
  const BoundCase& c = GetParam();
  Result r = run_module(c.build(), shipped_table());
  EXPECT_EQ(verdict(r), "");
  if (c.status >= 0) {
    EXPECT_EQ(r.status, c.status) << r.err;
  }
}

TEST_P(Bounded, SmallPeakMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: the peak resident set of a run is read with getrusage(RUSAGE_CHILDREN), "
                  "which Windows does not have";
#else
  const BoundCase& c = GetParam();
  Result r = run_module_process(c.build(), shipped_table());
  ASSERT_EQ(verdict(r), "");

  // Peak resident set of the largest child so far, this one included. A
  // child's peak counts what it shared with this process between fork and
  // exec, so it is measured against this process's own peak; every case reads
  // under 70 KB of input, so tens of megabytes more would be memory that the
  // input does not bound. ru_maxrss is in kilobytes, on macOS in bytes.
  rusage children{}, self{};
  getrusage(RUSAGE_CHILDREN, &children);
  getrusage(RUSAGE_SELF, &self);
#if defined(__APPLE__)
  const long unit = 1024;
#else
  const long unit = 1;
#endif
  EXPECT_LT(children.ru_maxrss / unit, self.ru_maxrss / unit + (sanitized ? 256L : 64L) * 1024)
      << "peak resident set in kilobytes";
#endif
}

INSTANTIATE_TEST_SUITE_P(Sizes, Bounded, testing::ValuesIn(bound_cases), case_name<BoundCase>);

TEST(BoundedByInput, TableOfOneProcedureListsItOncePerEntry) {
  Bytes module = hand_module(2048, with_code(every_kind_code()), [](size_t, Layout l) { return l.body_at; });
  Result r = run_module(module, shipped_table());
  ASSERT_EQ(verdict(r), "");
  auto count = [&](const std::string& text) {
    size_t found = 0;
    for (size_t at = 0; (at = r.out.find(text, at)) != std::string::npos; ++at) ++found;
    return found;
  };
  EXPECT_EQ(count("Procedure name   : 'P'"), 2048u);
  EXPECT_EQ(count("-> RETURN \n"), 2048u);
}
