// Where two modules differ, said so that the message alone shows what to fix:
// the first field of the records that differs (header, table entry, header
// word of a procedure), or for code the first differing code offset with the
// instructions around it on both sides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objfile/module.h"

namespace fixture {

// Text lines showing a procedure's code around a code offset, the line of
// the instruction that holds the offset marked.
using CodeContext = std::function<std::string(const kestren::Procedure&, uint32_t offset)>;

// Hex rows of eight code bytes around the offset, the row that holds it
// marked; for code that cannot be decoded.
std::string code_bytes_around(const kestren::Procedure& procedure, uint32_t offset);

// "" when the two procedures' records are equal, else a line for each field
// that differs (for a table its first differing entry; for code the first
// differing offset, with `context` on both sides).
std::string procedure_difference(const kestren::Procedure& expected, const kestren::Procedure& got,
                                 const CodeContext& context = code_bytes_around);

// "" when the records are equal, else one paragraph on the first difference
// (positions, which follow from the layout, are not compared).
std::string first_difference(const kestren::Module& expected, const kestren::Module& got,
                             const CodeContext& context = code_bytes_around);

// For bytes that cannot be read as a module: the first differing position,
// the part of the expected module's layout it lies in, and the sizes.
std::string first_byte_difference(const std::vector<uint8_t>& expected,
                                  const kestren::Module& expected_records, const std::vector<uint8_t>& got);

}  // namespace fixture
