// Fuzz target: the whole decoding path, listing formatting included, on
// arbitrary module bytes with the shipped opcode table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run.h"
#include "fuzz/fuzz_support.h"
#include "output/listing.h"
#include "objfile/stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::quiet_in_process();
  std::string table = fuzzing::shipped_table_text();
  fuzzing::load_table_text(table.data(), table.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InStream stream;
  stream.open_memory(data, size, "fuzz");
  // End of file, a bad type code or a bad operand kind end the run; the
  // shipped tool exits with status 1 there.
  try {
    decode_module(stream);
  } catch (const FatalStop&) {
  }
  out.flush();
  return 0;
}
