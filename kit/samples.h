// The sample catalogue, shared by the tests, the benchmark and the fuzz
// seeds: modules described in full with the module builder, and a few
// opcode tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kit/module_builder.h"

namespace fixture {

struct Sample {
  std::string name;  // for a shipped sample, its file name under samples/
  Module module;
};

// The modules shipped in samples/, so that the files can be rebuilt and
// checked byte for byte: real QCode of small OPL programs.
std::vector<Sample> shipped_samples();

// A shipped sample's file as the ER5 translator lays it out: the module's
// bytes followed by the debug-flag word (0) after the second header, as in
// every real module. make_samples writes these bytes into samples/.
Bytes shipped_file(const Sample& sample);

// Small modules that between them use every structure of a module file
// (both header layouts, OPX table, parameters, declarations, calls, global
// references, string and array locations, gaps before the code) and every
// operand kind of the shipped opcode table, with both opcode shapes and
// opcodes the table does not list. They seed the fuzzers and are the inputs
// of the truncation and corruption sweep.
std::vector<Sample> structure_samples();

// Code with one instruction of each operand kind of the shipped table.
Bytes every_kind_code();

// Opcode tables of small shapes the loader must cope with (name, text).
std::vector<std::pair<std::string, std::string>> sample_tables();

}  // namespace fixture
