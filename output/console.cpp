// Standard output and standard error.
#include "output/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/error.h"
#include "platform/platform.h"

namespace kestren {

void StdoutSink::write(const char* text, size_t length) {
  if (broken) return;
  while (length != 0) {
    errno = 0;
    size_t written = std::fwrite(text, 1, length, stdout);
    text += written;
    length -= written;
    if (length == 0) break;
    int error = errno;
    std::clearerr(stdout);
    // A non-blocking output that is full for now, or a signal: go on.
    if (error == EINTR || platform::wait_for_output(error)) continue;
    broken = true;  // nothing more can reach standard output
    fail("Cannot write the listing: %s", std::strerror(error == 0 ? EIO : error));
  }
}

bool StdoutSink::is_file(std::FILE* file) const { return platform::output_is(file); }

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void write_stderr_line(std::string_view text) {
  // One write where the line fits a small buffer; nothing is allocated.
  char line[1024];
  if (text.size() < sizeof line) {
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    write_stderr(std::string_view(line, text.size() + 1));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  write_stderr("\n");
}

}  // namespace kestren
