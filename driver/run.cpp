// Run sequence: table loading, listing mode, banner, and opening the module.
#include "driver/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "objfile/header.h"
#include "objfile/proctable.h"
#include "objfile/stream.h"
#include "optable/optable.h"
#include "output/escaped_name.h"
#include "output/listing.h"
#include "platform/platform.h"

const char* const kestren_banner = "KESTREN 1.0 - listing of translated OPL modules (.opo, .app)\n";
const char* const kestren_usage = "Usage KESTREN infile.[app|opo] >outfile.txt";

namespace {

// Any allocation that fails ends the run like every other fatal condition.
void out_of_memory() { fatal("Out of memory\n"); }

}  // namespace

void open_opl(const char* path) {
  static InStream stream;
  if (!stream.open(path)) {
    int error = errno;
    fatal("Cannot open %s: %s; %s\n", escaped_name(path).c_str(), std::strerror(error), kestren_usage);
  }
  // Appending the listing to its own input would never reach the input's end.
  if (platform::output_is(stream.file())) fatal("%s: input file is output file\n", escaped_name(path).c_str());
  decode_module(stream);
}

void decode_module(InStream& stream) {
  stream.seek(0);
  uint32_t procedures = decodeheader(stream);
  decodeopl(stream, procedures);
}

int kestren_main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become
  // the module file.
  platform::hold_standard_descriptors();
  // The listing has a buffer of its own and goes out byte for byte.
  platform::binary_output();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int arguments = argc - 1;
  if (arguments != 1) debug = 1;
  // A table that cannot be written still gets the usage line and the
  // banner, and then the one line that says so.
  if (debug) out.defer_failures();
  getoplcmdtable();
  // From here on (the table has a message of its own).
  std::set_new_handler(out_of_memory);
  if (debug) {
    for (unsigned i = 0; i < instrnb; ++i) {
      const INSTR& entry = opltable[i];
      out.hex(entry.code, 0);
      out.ch(' ');
      out.hex(entry.codeext, 0);
      out.ch(' ');
      out.put(entry.mnemonic);
      out.ch(' ');
      out.dec(entry.param);
      out.ch('\n');
    }
    int error = out.try_flush();
    message("%s\n", kestren_usage);
    message("%s", kestren_banner);
    if (error != 0) fatal("Cannot write the listing: %s\n", std::strerror(error));
    return 0;
  }
  message("%s", kestren_banner);
  if (arguments == 1) open_opl(argv[1]);
  return 0;
}
