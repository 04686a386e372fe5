// The start of a module: the first header at position 0, the second header it
// points to, the path recorded in the module and the OPX table.
#pragma once

#include <cstdint>

#include "objfile/consumer.h"
#include "objfile/stream.h"

namespace kestren {

// Reads both headers, the path and the OPX table into the consumer; returns
// the position of the procedure table.
uint32_t decodeheader(InStream& stream, ModuleConsumer& consumer);
void decodepath(InStream& stream, uint32_t position, ModuleConsumer& consumer);
// Position 0 means the module has no OPX table.
void decodeopx(InStream& stream, uint32_t position, ModuleConsumer& consumer);

}  // namespace kestren
