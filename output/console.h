// The console streams: standard output as a listing sink, and the message
// lines on standard error.
#pragma once

#include <string_view>

#include "output/sink.h"

namespace kestren {

// Standard output, written byte for byte. A write that fails for good
// throws "Cannot write the listing: REASON"; after that nothing more is
// written to it.
class StdoutSink final : public Sink {
 public:
  void write(const char* data, size_t size) override;
  bool is_file(std::FILE* file) const override;

 private:
  bool broken = false;
};

// Writes text to standard error at once.
void write_stderr(std::string_view text);
// Writes one message line: the text and a line end.
void write_stderr_line(std::string_view text);

}  // namespace kestren
