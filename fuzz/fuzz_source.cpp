// Fuzz target: kestren-src's whole path on arbitrary module bytes: the
// module read (a fatal condition is status 1), every procedure decoded with
// the built-in table, rebuilt as source and that source translated and
// compared with the module (status 0 or 3, or 2 with a problem for each
// procedure that has code no source can give). A status 0 source must
// translate to the module's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "output/error.h"
#include "reader/records.h"
#include "source/rebuild.h"
#include "translate/translate.h"
#include "verify/checked_source.h"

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
  kestren::CheckedSource checked = kestren::checked_source(module, options);
  const kestren::SourceReport& report = checked.report;
  const std::string& source = checked.text;
  // Every procedure comes out, problems or not; one problem at most each.
  size_t procs = 0;
  for (size_t at = source.find("PROC "); at != std::string::npos; at = source.find("PROC ", at + 1)) ++procs;
  if (procs < module.procedures.size() || report.problems.size() > module.procedures.size()) std::abort();
  if (report.status() == 0) {
    // Proved: the source translates to the records of the module.
    kestren::TranslateOptions translation;
    translation.file_name = "fuzz.opl";
    translation.recorded_path = module.path;
    translation.target = &kestren::target_of(module.layout, module.second.translator);
    translation.include = [](const std::string&, std::string&, std::string&) { return false; };
    kestren::TranslateResult again = kestren::translate(source, translation);
    if (!again.ok() || again.records.procedures.size() != module.procedures.size()) std::abort();
    for (size_t i = 0; i < module.procedures.size(); ++i)
      if (again.records.procedures[i].code != module.procedures[i].code) std::abort();
  }
  return 0;
}
