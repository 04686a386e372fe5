// Fuzz target: kestren-src's whole path on arbitrary module bytes: the
// module read (a fatal condition is status 1), every procedure decoded with
// the built-in table and rebuilt as source (status 0, or 2 with a problem
// for each procedure that has code no source can give).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "output/error.h"
#include "reader/records.h"
#include "source/rebuild.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestren::Module module;
  try {
    module = kestren::read_module(std::span<const uint8_t>(data, size), "fuzz.opo");
  } catch (const kestren::Error&) {
    return 0;
  }
  kestren::SourceOptions options;
  options.file = std::span<const uint8_t>(data, size);  // what the records do not hold, as for a file
  kestren::SourceReport report;
  std::string source = kestren::rebuild_source(module, options, report);
  // Every procedure comes out, problems or not; one problem at most each.
  size_t procs = 0;
  for (size_t at = source.find("PROC "); at != std::string::npos; at = source.find("PROC ", at + 1)) ++procs;
  if (procs < module.procedures.size() || report.problems.size() > module.procedures.size()) std::abort();
  return 0;
}
