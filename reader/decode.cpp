// The order of the stages over a whole module.
#include "reader/decode.h"

#include <cerrno>
#include <cstring>

#include "output/error.h"
#include "output/escaped_name.h"

namespace kestren {

void open_module(InStream& stream, const std::string& path) {
  if (!stream.open(path.c_str())) {
    int error = errno;
    throw CannotOpen("Cannot open " + escaped_name(path) + ": " + std::strerror(error));
  }
}

}  // namespace kestren
