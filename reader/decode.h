// A whole module through every decoding stage: the headers, the path, the
// OPX table, then each procedure-table entry followed by its procedure, all
// handed to one consumer in reading order.
#pragma once

#include <string>

#include "objfile/consumer.h"
#include "objfile/header.h"
#include "objfile/proctable.h"
#include "objfile/stream.h"
#include "output/error.h"
#include "procedure/procheader.h"

namespace kestren {

// A module file that cannot be opened: "Cannot open NAME: REASON". The
// listing's driver adds its usage line to the message; kestren-src does not.
class CannotOpen : public Error {
 public:
  using Error::Error;
};

// Opens a module file for reading; throws CannotOpen when it cannot be
// opened.
void open_module(InStream& stream, const std::string& path);

// Decodes the module from its first byte on. Throws Error on a read past
// the end of the input, a bad type code or a bad operand kind; what the
// consumer was given up to there stays given. A final class of the
// ModuleConsumer interface gets its calls directly (the listing printer,
// the records builder); any other through the interface.
// A file that starts with the Series 3 signature is read with the Series 3
// headers, and its procedure headers as its translator version writes them.
template <class Consumer>
void decode_module(InStream& stream, Consumer& consumer) {
  ModuleStart start;
  if (starts_as_series3(stream)) {
    start = decodeheader_series3(stream, consumer);
  } else {
    start.procedure_table = decodeheader(stream, consumer);
    start.target = &er5_target;
  }
  bool size_word = start.target->header_size_word;
  decodeopl(stream, start.procedure_table, consumer,
            [size_word](InStream& in, uint64_t position, Consumer& to) {
              // A consumer that keeps what it was given may take a header that an
              // earlier entry named as read (the records builder); the listing
              // prints every entry's.
              if constexpr (requires { to.header_read_before(position); }) {
                if (to.header_read_before(position)) return;
              }
              decodeoplheader(in, position, to, size_word);
            });
}

}  // namespace kestren
