// Listing lines of some instructions of a procedure record.
#include "reader/code_lines.h"

#include "objfile/stream.h"
#include "output/error.h"
#include "output/listing.h"
#include "output/sink.h"
#include "procedure/instruction.h"
#include "procedure/reftable.h"
#include "reader/printer.h"
#include "reader/replay.h"

namespace kestren {

namespace {

// Lists the instructions whose offsets lie in a range into one listing and
// the others into another.
class RangePrinter : public ListingPrinter {
 public:
  RangePrinter(Listing& shown, Listing& hidden, const OpTable& table, uint32_t from, uint32_t to)
      : ListingPrinter(hidden, table), shown(shown), hidden(hidden), from(from), to(to) {}
  void instruction_start(uint16_t offset) {
    in_range = offset >= from && offset < to;
    open = true;
    redirect(in_range ? shown : hidden);
    ListingPrinter::instruction_start(offset);
  }
  void instruction_end(uint64_t) { open = false; }
  // Ends the line of an instruction that was cut short.
  void end_cut_line() {
    if (open && in_range) shown.ch('\n');
  }

 private:
  Listing& shown;
  Listing& hidden;
  uint32_t from, to;
  bool in_range = false, open = false;
};

}  // namespace

std::string list_code(const Procedure& procedure, const OpTable& table, uint32_t from, uint32_t to) {
  // The header goes nowhere; it builds the procedure's labels.
  NullSink nowhere;
  Listing hidden(nowhere);
  ListingPrinter header(hidden, table);
  replay_procedure_header(procedure, header);
  index_refs();

  StringSink lines;
  Listing shown(lines);
  RangePrinter printer(shown, hidden, table, from, to);
  InStream stream;
  stream.open_memory(procedure.code.data(), procedure.code.size(), procedure.name.c_str());
  try {
    decodeoplsrc(stream, 0, procedure.code_length, table, printer);
  } catch (const Error&) {
    printer.end_cut_line();
  }
  shown.flush();
  return lines.text;
}

}  // namespace kestren
