// Run sequence: table loading, listing mode, banner, and opening the module.
#include "driver/run.h"

#include <cerrno>
#include <cstring>

#include "objfile/header.h"
#include "objfile/listing.h"
#include "objfile/proctable.h"
#include "objfile/stream.h"
#include "optable/optable.h"

const char* const kestren_banner = "KESTREN 1.0 - listing of translated OPL modules (.opo, .app)\n";

void open_opl(const char* path) {
  static InStream stream;
  if (!stream.open(path)) fatal("Cannot open %s: %s\n", path, std::strerror(errno));
  decode_module(stream);
}

void decode_module(InStream& stream) {
  stream.seek(0);
  uint32_t procedures = decodeheader(stream);
  decodeopl(stream, procedures);
}

int kestren_main(int argc, char** argv) {
  int arguments = argc - 1;
  if (arguments != 1) debug = 1;
  getoplcmdtable();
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
    message("Usage KESTREN infile.[app|opo] >outfile.txt\n");
  }
  message("%s", kestren_banner);
  if (arguments == 1) open_opl(argv[1]);
  return 0;
}
