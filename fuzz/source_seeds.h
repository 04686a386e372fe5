// Seed inputs of the translator's fuzz target: small OPL sources that reach
// every part of the language (procedures, declarations, every control
// structure, calls of each kind, keyword statements, INCLUDE and CONST).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

// (file name, source text) pairs.
std::vector<std::pair<std::string, std::string>> source_seeds();

}  // namespace fuzzing
