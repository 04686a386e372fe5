// A module as records (objfile/module.h): read from a file or from bytes in
// memory, and one procedure's code decoded into instructions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objfile/module.h"
#include "optable/optable.h"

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

// Decodes one procedure's code with a loaded opcode table, from its first
// byte, as the listing does. An opcode the table does not list is one byte
// (or two, for an unlisted extension byte) with entry -1. An instruction
// that the end of the bytes cuts short is the last one, marked truncated,
// with the size that was left; nothing past the end is read. Throws Error
// ("Error on parameter N") for a table entry whose operand kind is above 14.
std::vector<Instruction> decode_code(std::span<const uint8_t> code, const OpTable& table);

}  // namespace kestren
