// Writes the fuzzers' seed inputs: DIR/module/*.opo from the sample
// catalogue's modules and DIR/table/*.tab from its tables and the shipped
// OPLCMD.TAB, DIR/translate/*.opl from the translator's seed sources (and
// the device files among the kit's that translate), and DIR/device/ from the
// kit's device files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/source_seeds.h"
#include "kit/device_builder.h"
#include "kit/module_builder.h"
#include "kit/samples.h"

namespace {

// Replaces a file of the same name. The folder must exist already, since opening a stream creates
// none.
bool write(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open leaves the stream failed through the write, so this one test reports both.
  if (file) return true;
  std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
  return false;
}

// Small forms of the modules that once cost kestren-src time out of
// proportion: procedures that all record one line, GOTOs that lead out of
// the code (REM lines), a procedure table that names one header twice, and a
// procedure with many externals.
std::vector<std::pair<std::string, fixture::Bytes>> costly_modules() {
  std::vector<std::pair<std::string, fixture::Bytes>> seeds;
  fixture::Module shared;
  for (int i = 0; i < 50; ++i) {
    fixture::Procedure p;
    p.name = "P" + std::to_string(i);
    p.code = fixture::hex("76");
    shared.procedures.push_back(p);
  }
  seeds.emplace_back("costly_shared_line.opo", shared.build());
  fixture::Procedure gotos;
  for (int i = 0; i < 100; ++i) gotos.code.insert(gotos.code.end(), {0xbf, 0xff, 0x7f});
  gotos.code.push_back(0x76);
  fixture::Module rem;
  rem.procedures.push_back(gotos);
  seeds.emplace_back("costly_rem_lines.opo", rem.build());
  // The second entry's header position replaced by the first's.
  fixture::Module twice = rem;
  fixture::Procedure second;
  second.name = "P";
  second.code = fixture::hex("76");
  twice.procedures.push_back(second);
  fixture::Bytes bytes = twice.build();
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 uint32_t{bytes[at + 3]} << 24);
  };
  size_t table = u32(u32(16) + 12);
  size_t first = table + 1 + bytes[table];
  size_t next = first + 6;
  for (size_t b = 0; b < 4; ++b) bytes[next + 1 + bytes[next] + b] = bytes[first + b];
  seeds.emplace_back("costly_header_twice.opo", bytes);
  fixture::Module externals;
  fixture::Procedure many;
  for (int i = 0; i < 300; ++i) many.globals.push_back({"G" + std::to_string(i) + "%", fixture::INT});
  many.code = fixture::hex("76");
  externals.procedures.push_back(many);
  seeds.emplace_back("costly_externals.opo", externals.build());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "module");
  std::filesystem::create_directories(dir / "table");
  std::filesystem::create_directories(dir / "translate");
  std::filesystem::create_directories(dir / "device");
  bool ok = true;
  std::vector<fixture::Sample> modules = fixture::shipped_samples();
  for (fixture::Sample& sample : fixture::structure_samples()) modules.push_back(std::move(sample));
  for (const fixture::Sample& sample : modules) {
    fixture::Bytes bytes = sample.module.build();
    std::filesystem::path file = std::filesystem::path(sample.name).replace_extension(".opo");
    ok &= write(dir / "module" / file, bytes.data(), bytes.size());
  }
  for (const auto& [name, bytes] : costly_modules())
    ok &= write(dir / "module" / name, bytes.data(), bytes.size());
  for (const auto& [name, text] : fixture::sample_tables()) {
    ok &= write(dir / "table" / (name + ".tab"), text.data(), text.size());
  }
  std::string shipped = fuzzing::shipped_table_text();
  ok &= write(dir / "table" / "shipped.tab", shipped.data(), shipped.size());
  for (const auto& [name, text] : fuzzing::source_seeds())
    ok &= write(dir / "translate" / name, text.data(), text.size());
  for (const fixture::DeviceSample& sample : fixture::device_samples()) {
    ok &= write(dir / "device" / sample.name, sample.bytes.data(), sample.bytes.size());
    if (sample.program)
      ok &= write(dir / "translate" / ("device_" + sample.name), sample.bytes.data(), sample.bytes.size());
  }
  return ok ? 0 : 1;
}
