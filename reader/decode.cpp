// The order of the stages over a whole module.
#include "reader/decode.h"

#include <cerrno>
#include <cstring>

#include "output/error.h"
#include "output/escaped_name.h"

namespace kestren {

const char* const kestren_usage = "Usage KESTREN infile.[app|opo] >outfile.txt";

void open_module(InStream& stream, const std::string& path) {
  if (!stream.open(path.c_str())) {
    int error = errno;
    fail("Cannot open %s: %s; %s", escaped_name(path).c_str(), std::strerror(error), kestren_usage);
  }
}

}  // namespace kestren
