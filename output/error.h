// The error that ends a run: it carries the one line the tool writes on
// standard error for it, and travels up from wherever the condition is met
// (a read past the end of the module, a bad type code or operand kind, a
// listing that cannot be written) to the caller, which decides what to do
// with it.
#pragma once

#include <stdexcept>
#include <string>

namespace kestren {

// what() is the message line without its line end, exactly as the tool
// writes it after the banner.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Formats a message in the manner of printf and throws it as an Error.
[[noreturn]] void fail(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace kestren
