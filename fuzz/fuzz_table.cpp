// Fuzz target: the opcode table loader on arbitrary text, then one fixed
// module decoded with whatever table came out, so that first-match lookup,
// extension bytes and operand kinds are exercised with odd tables too.
#include <cstddef>
#include <cstdint>

#include "kit/module_builder.h"
#include "optable/optable.h"
#include "output/error.h"
#include "output/sink.h"
#include "reader/run.h"

namespace {

fixture::Bytes module;
kestren::OpTable table;

// One procedure whose code is every byte value in turn, each followed by a
// different second byte and a two-byte stack offset: whatever codes a table
// lists, some of them occur.
fixture::Bytes build_module() {
  fixture::Module m;
  m.opx = std::vector<fixture::Opx>{{"DATE", 0x10000001, 0x100}};
  fixture::Procedure p;
  p.parameters = {fixture::INT, fixture::STRING};
  p.declarations = {{"A%", fixture::INT, 0x12}};
  p.calls = {{"SUB", 1}};
  p.globals = {{"G$", fixture::STRING}};
  for (unsigned first = 0; first < 256; ++first) {
    p.code.push_back(static_cast<uint8_t>(first));
    p.code.push_back(static_cast<uint8_t>(255 - first));
    p.code.push_back(0x12);
    p.code.push_back(0x00);
  }
  m.procedures = {p};
  return m.build();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module = build_module();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each load replaces the table the previous one left.
  kestren::TableText text(reinterpret_cast<const char*>(data), size);
  try {
    kestren::loadoplcmdtable(table, text);
  } catch (const kestren::Error&) {
    return 0;
  }
  kestren::NullSink sink;
  kestren::list_module(module, "module", table, sink);
  return 0;
}
