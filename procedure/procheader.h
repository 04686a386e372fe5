// One procedure: its header, its parameter, declaration, call and global
// reference tables, its string and array locations, and its code.
#pragma once

#include <cstdint>

#include "objfile/consumer.h"
#include "objfile/stream.h"

namespace kestren {

// Decodes the procedure whose header is at `position` into the consumer,
// ending with its code.
void decodeoplheader(InStream& stream, uint64_t position, ModuleConsumer& consumer);

// The sizes from which the frame areas are placed: the declaration area's
// size (the smallest of the declaration table's byte size, the declared
// offsets and the string and array locations), and the bytes of the call
// entries, of the parameter slots and of the global-reference slots.
struct FrameSizes {
  uint16_t start_decl = 0;
  uint16_t lg_call = 0;
  uint16_t lg_param = 0;
  uint16_t lg_globl = 0;
};

// Reports where the areas that are not empty start. Frame layout: the
// declaration area at DECL_AREA_START, then the call entries, then one
// 2-byte slot per parameter (first parameter first), then one 2-byte slot
// per referenced global; sums in 16 bits.
void report_frame(const FrameSizes& sizes, ModuleConsumer& consumer);

// Stack offset at which the frame's declaration area begins.
constexpr uint16_t DECL_AREA_START = 0x12;

}  // namespace kestren
