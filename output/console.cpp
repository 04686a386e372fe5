// Standard output and standard error.
#include "output/console.h"

#include <cstdio>
#include <cstring>

#include "output/error.h"
#include "platform/platform.h"

namespace kestren {

void StdoutSink::write(const char* text, size_t length) {
  if (broken) return;
  // A non-blocking output that is full for now, or a signal, is waited out.
  int error = platform::write_all(stdout, text, length);
  if (error == 0) return;
  broken = true;  // nothing more can reach standard output
  fail("Cannot write the listing: %s", std::strerror(error));
}

bool StdoutSink::is_file(std::FILE* file) const { return platform::output_is(file); }

// Waited out like the listing when standard error is a full non-blocking
// pipe; a message that cannot be written at all is lost.
void write_stderr(std::string_view text) { platform::write_all(stderr, text.data(), text.size()); }

void write_stderr_line(std::string_view text) {
  // One write where the line fits a small buffer; nothing is allocated.
  char line[1024];
  if (text.size() < sizeof line) {
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    write_stderr(std::string_view(line, text.size() + 1));
    return;
  }
  write_stderr(text);
  write_stderr("\n");
}

}  // namespace kestren
