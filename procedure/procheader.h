// One procedure: its header, its parameter, declaration, call and global
// reference tables, its string and array locations, and its code.
#pragma once

#include <cstdint>

#include "objfile/stream.h"

// Decodes and prints the procedure whose header is at `position`.
void decodeoplheader(InStream& stream, uint64_t position);
