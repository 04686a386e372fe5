// Opcode tables from memory, for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "optable/optable.h"
#include "output/listing.h"

namespace fuzzing {

void quiet_in_process() { in_process = true; }

void load_table_text(const char* text, size_t size) {
  TableText table(text, size);
  loadoplcmdtable(table);
}

std::string shipped_table_text() {
  std::ifstream in(KESTREN_TABLE_PATH, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", KESTREN_TABLE_PATH);
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzing
