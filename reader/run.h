// The listing of one module, in process: the entry point that the program,
// the tests, the fuzz targets and the benchmark share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "optable/optable.h"
#include "output/sink.h"

namespace kestren {

// How a run ended: status 0, or 1 with the one message line (no line end)
// that the program writes after the banner.
struct Outcome {
  int status = 0;
  std::string message;
  bool cannot_open = false;  // the module file could not be opened (CannotOpen)
};

// Lists the module file at `path` into the sink with the table. Whatever was
// listed before a failure has reached the sink. A sink that writes into the
// module file itself is refused before anything is listed.
Outcome list_module(const std::string& path, const OpTable& table, Sink& sink);
// The same on bytes in memory; messages name the module `name`.
Outcome list_module(std::span<const uint8_t> bytes, const std::string& name, const OpTable& table,
                    Sink& sink);

}  // namespace kestren
