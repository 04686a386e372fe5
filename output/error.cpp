// Formatting an error's message.
#include "output/error.h"

#include <cstdarg>
#include <cstdio>

namespace kestren {

// Measures the text with one vsnprintf pass, writes it with a second, then throws it; a formatting
// failure gives an empty message.
void fail(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs this copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
  va_end(again);
  throw Error(message);
}

}  // namespace kestren
