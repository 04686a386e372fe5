// The shipped table's text, for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fuzzing {

std::string shipped_table_text() {
  std::ifstream in(KESTREN_TABLE_PATH, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", KESTREN_TABLE_PATH);
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzing
