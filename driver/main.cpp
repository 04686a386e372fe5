// KESTREN entry point: decides between decoding and listing mode, loads the
// opcode table and hands the module file to the decoder.

#include "driver/run.h"
#include "output/listing.h"

int main(int argc, char** argv) {
  int status = kestren_main(argc, argv);
  out.flush();
  return status;
}
