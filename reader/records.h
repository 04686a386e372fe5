// A module as records (objfile/module.h): read from a file or from bytes in
// memory (decode_code, one procedure's code decoded into instructions, is
// procedure/decode_code.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "optable/optable.h"
#include "procedure/decode_code.h"

namespace kestren {

// Reads a whole module: headers, path, OPX table and every procedure with
// its tables and its code bytes (code_length of them, from where the header
// says the code starts). No opcode table is needed. Throws Error with the
// listing's message line for the same condition: the file cannot be opened
// ("Cannot open NAME: REASON; Usage ..."), a read runs past the end ("NAME:
// unexpected end of file at position 0xP (the file has 0xS bytes)"), the
// system refuses a read, or a type code is bad ("Error on type : XX").
Module read_module(const std::string& path);
// The same on bytes in memory; messages name the module `name`.
Module read_module(std::span<const uint8_t> bytes, const std::string& name = "module");

}  // namespace kestren
