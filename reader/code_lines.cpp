// Listing lines of some instructions of a procedure record.
#include "reader/code_lines.h"

#include <memory>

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

// Lists the instructions whose offsets lie in a range into one sink and the
// others into none.
class RangePrinter : public ListingPrinter {
 public:
  RangePrinter(Sink& shown, Sink& hidden, const OpTable& table, uint32_t from, uint32_t to)
      : ListingPrinter(hidden, table), shown(shown), hidden(hidden), from(from), to(to) {}
  void instruction_start(uint16_t offset) {
    bool in = offset >= from && offset < to;
    if (in != in_range) listing().retarget(in ? shown : hidden);
    in_range = in;
    open = true;
    ListingPrinter::instruction_start(offset);
  }
  void instruction_end(uint64_t) { open = false; }
  // Ends the line of an instruction that was cut short.
  void end_cut_line() {
    if (open && in_range) listing().ch('\n');
  }

 private:
  Sink& shown;
  Sink& hidden;
  uint32_t from, to;
  bool in_range = false, open = false;
};

}  // namespace

std::string list_code(const Procedure& procedure, const OpTable& table, uint32_t from, uint32_t to) {
  // The header goes nowhere; it builds the procedure's labels.
  NullSink nowhere;
  auto header = std::make_unique<ListingPrinter>(nowhere, table);
  replay_procedure_header(procedure, *header);
  index_refs();

  StringSink lines;
  auto printer = std::make_unique<RangePrinter>(lines, nowhere, table, from, to);
  InStream stream;
  stream.open_memory(procedure.code.data(), procedure.code.size(), procedure.name.c_str());
  try {
    decodeoplsrc(stream, 0, procedure.code_length, table, *printer);
  } catch (const Error&) {
    printer->end_cut_line();
  }
  printer->listing().flush();
  return lines.text;
}

}  // namespace kestren
