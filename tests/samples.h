// The sample modules shipped in samples/, described in full so that the files
// can be rebuilt and checked byte for byte.
#pragma once

#include <string>
#include <vector>

#include "module_builder.h"

namespace fixture {

struct Sample {
  std::string file;  // name under samples/
  Module module;
};

std::vector<Sample> samples();

}  // namespace fixture
