// Opcode tables from memory, for the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "objfile/listing.h"
#include "optable/optable.h"

namespace fuzzing {

namespace {

struct TableText {
  const char* text;
  size_t size;
};

// The loader opens the table once per pass; each pass reads the same bytes.
FILE* open_text(void* context) {
  static char empty[1];
  const TableText* table = static_cast<const TableText*>(context);
  void* bytes = table->size == 0 ? empty : const_cast<char*>(table->text);
  return fmemopen(bytes, table->size, "r");
}

}  // namespace

void quiet_in_process() {
  fatal_throws = true;
  fatal_silent = true;
  out.discard = true;
}

void load_table_text(const char* text, size_t size) {
  TableText table{text, size};
  loadoplcmdtable(open_text, &table);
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
