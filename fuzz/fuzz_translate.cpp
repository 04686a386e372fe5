// Fuzz target: the translator on arbitrary source text. Every INCLUDE reads
// the input itself again, so that nesting, the include limits and CONSTs
// declared twice are reached too. Any input gives a module or errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "translate/translate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kestren::TranslateOptions options;
  options.file_name = "fuzz.opl";
  options.include = [text](const std::string& name, std::string& included, std::string& file_name) {
    if (name.empty() || name[0] == '!') return false;  // a file that is not there
    included.assign(text);
    file_name = name;
    return true;
  };
  kestren::TranslateResult result = kestren::translate(text, options);
  if (result.ok() == result.module.empty()) std::abort();
  return 0;
}
