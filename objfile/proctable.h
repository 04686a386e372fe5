// The procedure table: per procedure its name, header position and line
// number, ended by a zero length byte.
#pragma once

#include <cstdint>

#include "objfile/consumer.h"
#include "objfile/stream.h"

namespace kestren {

// Decodes the procedure whose header is at a file position (the caller's
// procedure decoder: decodeoplheader for a whole module).
using ProcedureDecoder = void (*)(InStream& stream, uint64_t position, ModuleConsumer& consumer);

// Hands every entry of the table at `position` to the consumer, each
// followed by its procedure, decoded by `decode`.
void decodeopl(InStream& stream, uint64_t position, ModuleConsumer& consumer, ProcedureDecoder decode);

}  // namespace kestren
