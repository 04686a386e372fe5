// Loading OPLCMD.TAB: two passes, the first counting the entries and the
// second storing them, then the lookup index.
#include "optable/optable.h"

#include <cstring>
#include <new>

#include "objfile/listing.h"

INSTR* opltable = nullptr;
uint16_t instrnb = 0;
int debug = 0;

namespace {

// first_by_code[c]: first entry with code c. first_by_pair[c][e]: first entry
// with code c and codeext e. Codes and extension values above 0xFF can never
// match a byte of the code, so they are not indexed.
int32_t first_by_code[256];
int32_t first_by_pair[256][256];

void build_index() {
  std::memset(first_by_code, 0xFF, sizeof first_by_code);
  std::memset(first_by_pair, 0xFF, sizeof first_by_pair);
  for (int32_t i = instrnb - 1; i >= 0; --i) {
    const INSTR& entry = opltable[i];
    if (entry.code > 0xFF) continue;
    first_by_code[entry.code] = i;
    if (entry.codeext <= 0xFF) first_by_pair[entry.code][entry.codeext] = i;
  }
}

FILE* open_named_table(void*) { return std::fopen("OPLCMD.TAB", "r"); }

}  // namespace

bool scan_entry(FILE* file, INSTR& entry) {
  unsigned code = 0, codeext = 0;
  int param = 0;
  if (std::fscanf(file, "%x %x %25s", &code, &codeext, entry.mnemonic) != 3) return false;
  // Skip what is left of an over-long mnemonic. This conversion matches
  // nothing, harmlessly, when the token has already ended.
  if (std::fscanf(file, "%*[^ \t\n\v\f\r]") == EOF) return false;
  if (std::fscanf(file, "%d", &param) != 1) return false;
  entry.code = static_cast<uint16_t>(code);
  entry.codeext = static_cast<uint16_t>(codeext);
  entry.param = static_cast<uint16_t>(param);
  return true;
}

void loadoplcmdtable(FILE* (*open_table)(void* context), void* context) {
  FILE* file = open_table(context);
  if (file == nullptr) fatal("Cannot open OPLCMD.TAB\n");
  INSTR scratch{};
  unsigned count = 0;
  while (count < 0xFFFF && scan_entry(file, scratch)) ++count;
  std::fclose(file);

  instrnb = static_cast<uint16_t>(count);
  if (debug) {
    out.put("Got ");
    out.dec(instrnb);
    out.put(" opl codes\nReading ... ");
  }
  delete[] opltable;
  opltable = new (std::nothrow) INSTR[instrnb == 0 ? 1 : instrnb];
  if (opltable == nullptr) {
    instrnb = 0;
    fatal("Cannot allocate memory for OPLCMD.TAB\n");
  }

  file = open_table(context);
  if (file == nullptr) {
    instrnb = 0;
    fatal("Cannot open OPLCMD.TAB\n");
  }
  unsigned stored = 0;
  while (stored < instrnb && scan_entry(file, opltable[stored])) ++stored;
  std::fclose(file);
  // The file may have changed between the passes; keep only what was read.
  instrnb = static_cast<uint16_t>(stored);
  build_index();
  if (debug) out.put("Done\n");
}

void getoplcmdtable() { loadoplcmdtable(open_named_table, nullptr); }

int32_t first_entry(unsigned code) { return code <= 0xFF ? first_by_code[code] : -1; }

int32_t first_extended_entry(unsigned code, unsigned extension) {
  return code <= 0xFF && extension <= 0xFF ? first_by_pair[code][extension] : -1;
}
