// Writes the fuzzers' seed inputs: DIR/module/*.opo from the sample modules
// and DIR/table/*.tab from the sample tables and the shipped OPLCMD.TAB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "sample_modules.h"

namespace {

bool write(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (file) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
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
  bool ok = true;
  for (const samples::Sample& sample : samples::modules()) {
    ok &= write(dir / "module" / (sample.name + ".opo"), sample.bytes.data(), sample.bytes.size());
  }
  for (const auto& [name, text] : samples::tables()) {
    ok &= write(dir / "table" / (name + ".tab"), text.data(), text.size());
  }
  std::string shipped = fuzzing::shipped_table_text();
  ok &= write(dir / "table" / "shipped.tab", shipped.data(), shipped.size());
  return ok ? 0 : 1;
}
