// The order of the stages over a whole module.
#include "reader/decode.h"

#include <cerrno>
#include <cstring>

#include "objfile/header.h"
#include "objfile/proctable.h"
#include "output/error.h"
#include "procedure/procheader.h"

namespace kestren {

const char* const kestren_usage = "Usage KESTREN infile.[app|opo] >outfile.txt";

void open_module(InStream& stream, const std::string& path) {
  if (!stream.open(path.c_str())) fail("Cannot open %s: %s; %s", path.c_str(), std::strerror(errno), kestren_usage);
}

void decode_module(InStream& stream, ModuleConsumer& consumer) {
  stream.seek(0);
  uint32_t procedures = decodeheader(stream, consumer);
  decodeopl(stream, procedures, consumer, decodeoplheader);
}

}  // namespace kestren
