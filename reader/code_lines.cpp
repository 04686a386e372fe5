// Listing lines of some instructions of a procedure record.
#include "reader/code_lines.h"

#include <algorithm>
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

// Lists every instruction into one sink and notes where each one's lines
// begin.
class MarkingPrinter : public ListingPrinter {
 public:
  MarkingPrinter(StringSink& sink, const OpTable& table, std::vector<std::pair<uint32_t, size_t>>& starts)
      : ListingPrinter(sink, table), sink(sink), starts(starts) {}
  void instruction_start(uint16_t offset) {
    listing().flush();
    starts.emplace_back(offset, sink.text.size());
    open = true;
    ListingPrinter::instruction_start(offset);
  }
  void instruction_end(uint64_t) { open = false; }
  // Ends the line of an instruction that was cut short.
  void end_cut_line() {
    if (open) listing().ch('\n');
  }

 private:
  StringSink& sink;
  std::vector<std::pair<uint32_t, size_t>>& starts;
  bool open = false;
};

}  // namespace

CodeListing::CodeListing(const Procedure& procedure, const OpTable& table) {
  // The header goes nowhere; it builds the procedure's labels.
  NullSink nowhere;
  auto header = std::make_unique<ListingPrinter>(nowhere, table);
  replay_procedure_header(procedure, *header);
  header->refs().index_refs();

  StringSink lines;
  auto printer = std::make_unique<MarkingPrinter>(lines, table, starts_);
  printer->refs() = std::move(header->refs());
  InStream stream;
  stream.open_memory(procedure.code.data(), procedure.code.size(), procedure.name.c_str());
  try {
    decodeoplsrc(stream, 0, procedure.code_length, table, *printer);
  } catch (const Error&) {
    printer->end_cut_line();
  }
  printer->listing().flush();
  text_ = std::move(lines.text);
}

std::string CodeListing::lines(uint32_t from, uint32_t to) const {
  // The instructions come in the order of their offsets.
  auto at = [&](uint32_t offset) {
    auto it = std::lower_bound(starts_.begin(), starts_.end(), offset,
                               [](const std::pair<uint32_t, size_t>& s, uint32_t o) { return s.first < o; });
    return it == starts_.end() ? text_.size() : it->second;
  };
  size_t begin = at(from), end = at(to);
  return begin < end ? text_.substr(begin, end - begin) : std::string();
}

std::string list_code(const Procedure& procedure, const OpTable& table, uint32_t from, uint32_t to) {
  return CodeListing(procedure, table).lines(from, to);
}

}  // namespace kestren
