// A module read from a pipe (or any input that cannot seek) is first copied
// into an anonymous temporary file, which the stream then reads like any
// module file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestren {

// The longest input worth copying. Every structure of a module lies at a
// 32-bit position, and none reaches 32 MiB past it: the largest, an OPX
// table of 65535 entries with 255-character names, takes 16.4 MiB; a
// procedure header with every table as large as a 16-bit frame can use
// (parameter types, declaration and call tables of 16-bit size, 32768 global
// references, a string and an array location per frame offset) 8.6 MiB, its
// code at most 128 KiB more.
constexpr uint64_t largest_module = (uint64_t{1} << 32) + (uint64_t{32} << 20);

struct PipeCopy {
  enum Trouble { none, too_long, cannot_read, cannot_create, cannot_write };
  std::FILE* file = nullptr;  // the copy, when trouble is none
  uint64_t size = 0;          // bytes copied
  uint64_t limit = 0;         // the most it would copy
  Trouble trouble = none;
  int error = 0;       // the reason, for cannot_read, cannot_create and cannot_write
  std::string folder;  // where the copy was made or tried
};

// Copies all of `source` from where it is into a new temporary file, at most
// `limit` bytes: one more is too_long. On trouble nothing stays open and the
// temporary file is gone.
PipeCopy copy_to_temporary(std::FILE* source, uint64_t limit = largest_module);

// The message line (no line end) for a copy that failed, of the input `name`
// (already escaped as messages write names).
std::string pipe_copy_trouble(const PipeCopy& copy, const std::string& name);

}  // namespace kestren
