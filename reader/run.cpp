// Listing a module and turning what ends the run into an outcome.
#include "reader/run.h"

#include <memory>
#include <new>

#include "objfile/stream.h"
#include "output/error.h"
#include "output/escaped_name.h"
#include "output/listing.h"
#include "reader/decode.h"
#include "reader/printer.h"

namespace kestren {

namespace {

// Flushes what was listed; a listing that cannot be written is the message
// then, whatever ended the run.
Outcome finish(Listing& out, Outcome outcome) {
  try {
    out.flush();
  } catch (const Error& error) {
    return {1, error.what()};
  }
  return outcome;
}

Outcome list(InStream& stream, const OpTable& table, Sink& sink) {
  std::unique_ptr<ListingPrinter> printer;
  try {
    printer = std::make_unique<ListingPrinter>(sink, table);
  } catch (const std::bad_alloc&) {
    return {1, "Out of memory"};
  }
  try {
    printer->list(stream);
  } catch (const Error& error) {
    return finish(printer->listing(), {1, error.what()});
  } catch (const std::bad_alloc&) {
    return finish(printer->listing(), {1, "Out of memory"});
  }
  return finish(printer->listing(), {});
}

}  // namespace

Outcome list_module(const std::string& path, const OpTable& table, Sink& sink) {
  InStream stream;
  try {
    open_module(stream, path);
  } catch (const CannotOpen& error) {
    return {1, error.what(), true};
  } catch (const Error& error) {
    return {1, error.what()};
  } catch (const std::bad_alloc&) {
    return {1, "Out of memory"};
  }
  // A listing appended to its own input would damage the module (the run
  // itself would end: the input's size is fixed at open).
  if (sink.is_file(stream.file())) return {1, escaped_name(path) + ": input file is output file"};
  return list(stream, table, sink);
}

Outcome list_module(std::span<const uint8_t> bytes, const std::string& name, const OpTable& table,
                    Sink& sink) {
  InStream stream;
  stream.open_memory(bytes.data(), bytes.size(), name.c_str());
  return list(stream, table, sink);
}

}  // namespace kestren
