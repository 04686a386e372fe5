// Writes the fuzzers' seed inputs: DIR/module/*.opo from the sample
// catalogue's modules and DIR/table/*.tab from its tables and the shipped
// OPLCMD.TAB, DIR/translate/*.opl from the translator's seed sources (and
// the device files among the kit's that translate), and DIR/device/ from the
// kit's device files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/source_seeds.h"
#include "kit/device_builder.h"
#include "kit/samples.h"

namespace {

bool write(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (file) return true;
  std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
  return false;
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
