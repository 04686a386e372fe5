// The program's run sequence: the command line, the table, listing mode, the
// banner, and the listing of the module named on the command line.
#pragma once

// Runs the program on a command line and returns its exit status. Standard
// output and standard error get exactly what the program writes.
int kestren_main(int argc, char** argv);

// The one-line credit banner written to standard error on every run.
extern const char* const kestren_banner;
