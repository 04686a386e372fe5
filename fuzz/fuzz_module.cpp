// Fuzz target: the whole decoding path, listing formatting included, on
// arbitrary module bytes with the shipped opcode table.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "optable/optable.h"
#include "output/sink.h"
#include "reader/run.h"

namespace {

kestren::OpTable table;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  table = kestren::table_from_text(fuzzing::shipped_table_text());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // End of file, a bad type code or a bad operand kind end the run with
  // status 1, as they end the program.
  kestren::NullSink sink;
  kestren::list_module(std::span<const uint8_t>(data, size), "fuzz", table, sink);
  return 0;
}
