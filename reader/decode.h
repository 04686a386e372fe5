// A whole module through every decoding stage: the headers, the path, the
// OPX table, then each procedure-table entry followed by its procedure, all
// handed to one consumer in reading order.
#pragma once

#include <string>

#include "objfile/consumer.h"
#include "objfile/header.h"
#include "objfile/proctable.h"
#include "objfile/stream.h"
#include "procedure/procheader.h"

namespace kestren {

// The usage line, written in listing mode and with an input that cannot be
// opened.
extern const char* const kestren_usage;

// Opens a module file for reading; throws "Cannot open NAME: REASON; Usage
// ..." when it cannot be opened.
void open_module(InStream& stream, const std::string& path);

// Decodes the module from its first byte on. Throws Error on a read past
// the end of the input, a bad type code or a bad operand kind; what the
// consumer was given up to there stays given. A final class of the
// ModuleConsumer interface gets its calls directly (the listing printer,
// the records builder); any other through the interface.
template <class Consumer>
void decode_module(InStream& stream, Consumer& consumer) {
  stream.seek(0);
  uint32_t procedures = decodeheader(stream, consumer);
  decodeopl(stream, procedures, consumer, [](InStream& in, uint64_t position, Consumer& to) {
    decodeoplheader(in, position, to);
  });
}

}  // namespace kestren
