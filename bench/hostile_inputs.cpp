// Measure 9: kestren-src on modules made to cost it the most, each at two
// sizes, the second twice the first: time and peak memory should double,
// not grow fourfold.
//   a. procedures that all record the same source line;
//   b. one procedure of GOTOs that lead out of its code (REM lines);
//   c. a procedure table that names one large procedure header many times
//      (4 and 8 times, then 2000 and 4000);
//   d. one procedure that uses a great many externals.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/measures.h"
#include "bench/runner.h"
#include "kit/module_builder.h"
#include "translate/translate.h"

namespace bench {
namespace {

using fixture::Procedure;

// The module's bytes.
Bytes shared_line(unsigned procedures) {
  fixture::Module m;
  for (unsigned i = 0; i < procedures; ++i) {
    Procedure p;
    p.name = "P" + std::to_string(i);
    p.line = 0;
    p.code = fixture::hex("76");
    m.procedures.push_back(p);
  }
  return m.build();
}

// GOTO (bf) with a distance that leads past the end of the code, `count`
// times, then RETURN.
Procedure gotos_out(unsigned count) {
  Procedure p;
  for (unsigned i = 0; i < count; ++i) {
    p.code.push_back(0xbf);
    p.code.push_back(0xff);
    p.code.push_back(0x7f);
  }
  p.code.push_back(0x76);
  return p;
}

Bytes rem_lines(unsigned gotos) {
  fixture::Module m;
  m.procedures.push_back(gotos_out(gotos));
  return m.build();
}

// `entries` table entries, all naming the header of one procedure of
// `gotos` GOTOs: built with small procedures after it, whose entries then
// point at the first header.
Bytes repeated_entries(unsigned entries, unsigned gotos) {
  fixture::Module m;
  m.procedures.push_back(gotos_out(gotos));
  for (unsigned i = 1; i < entries; ++i) {
    Procedure p;
    p.name = "P" + std::to_string(i);
    p.code = fixture::hex("76");
    m.procedures.push_back(p);
  }
  Bytes bytes = m.build();
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 uint32_t{bytes[at + 3]} << 24);
  };
  size_t second = u32(16);
  size_t at = u32(second + 12);
  uint32_t first = 0;
  for (unsigned i = 0; i < entries; ++i) {
    size_t length = bytes[at];
    size_t position = at + 1 + length;
    if (i == 0) first = u32(position);
    for (unsigned b = 0; b < 4; ++b) bytes[position + b] = static_cast<uint8_t>(first >> (8 * b));
    at = position + 6;
  }
  return bytes;
}

// One procedure that prints `count` externals, each once: the translation
// of PRINT lines of names AAA%, AAB%, ... (three characters, so that the
// header's 16-bit size holds 10,000 of them).
Bytes externals(unsigned count) {
  static const char first[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const char rest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::string source = "PROC main:\n";
  for (unsigned i = 0; i < count; ++i) {
    unsigned n = i;
    std::string name{first[n / (37 * 37) % 26], rest[n / 37 % 37], rest[n % 37], '%'};
    source += (i % 8 == 0 ? "  PRINT " : ",") + name;
    if (i % 8 == 7 || i + 1 == count) source += "\n";
  }
  source += "ENDP\n";
  kestren::TranslateOptions options;
  options.file_name = "externals.opl";
  kestren::TranslateResult r = kestren::translate(source, options);
  if (!r.ok()) throw std::runtime_error("the externals' source does not translate: " + r.errors[0]);
  return r.module;
}

void one(Bench& b, const char* what, const std::string& name, const Bytes& bytes) {
  fs::path file = b.dir / name;
  write_file(file, bytes);
  std::vector<std::string> argv{b.kestren_src, file.string()};
  Run r = run(argv, b.dir, 2);
  long kib = peak_kib(argv, b.dir, 2);
  std::printf("   %-44s %9zu bytes %9.3f s %9.1f MiB  status %d\n", what, bytes.size(), r.seconds,
              kib / 1024.0, r.status);
}

}  // namespace

void hostile_inputs(Bench& b) {
  std::printf(
      "9. kestren-src on costly modules, each at two sizes (twice the work should take twice the time)\n");
  if (!present(b.kestren_src)) return;
  try {
    for (unsigned n : {20000u, 40000u})
      one(b, ("a. " + std::to_string(n) + " procedures on one line").c_str(),
          "shared-line-" + std::to_string(n) + ".opo", shared_line(n));
    for (unsigned n : {5000u, 10000u})
      one(b, ("b. " + std::to_string(n) + " GOTOs out of the code").c_str(),
          "rem-lines-" + std::to_string(n) + ".opo", rem_lines(n));
    for (unsigned n : {4u, 8u, 2000u, 4000u})
      one(b, ("c. " + std::to_string(n) + " entries of one 15 KB procedure").c_str(),
          "repeated-" + std::to_string(n) + ".opo", repeated_entries(n, 5000));
    for (unsigned n : {5000u, 10000u})
      one(b, ("d. one procedure using " + std::to_string(n) + " externals").c_str(),
          "externals-" + std::to_string(n) + ".opo", externals(n));
  } catch (const std::exception& e) {
    std::printf("   not measured: %s\n", e.what());
  }
  std::printf("\n");
}

}  // namespace bench
