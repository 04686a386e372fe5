// The kestren program: lists one translated OPL module, or the opcode table.
#include "driver/run.h"

int main(int argc, char** argv) { return kestren_main(argc, argv); }
