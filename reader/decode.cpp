// The order of the stages over a whole module.
#include "reader/decode.h"

#include <cerrno>
#include <cstring>

#include "objfile/header.h"
#include "objfile/proctable.h"
#include "output/error.h"
#include "output/escaped_name.h"
#include "procedure/procheader.h"

namespace kestren {

const char* const kestren_usage = "Usage KESTREN infile.[app|opo] >outfile.txt";

void open_module(InStream& stream, const std::string& path) {
  if (!stream.open(path.c_str())) {
    int error = errno;
    fail("Cannot open %s: %s; %s", escaped_name(path).c_str(), std::strerror(error), kestren_usage);
  }
}

void decode_module(InStream& stream, ModuleConsumer& consumer) {
  stream.seek(0);
  uint32_t procedures = decodeheader(stream, consumer);
  decodeopl(stream, procedures, consumer, decodeoplheader);
}

}  // namespace kestren
