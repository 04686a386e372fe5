// The run sequence: table loading, listing mode, banner, and decoding the
// module named on the command line.
#pragma once

// Runs the tool on a command line; returns the exit status (fatal conditions
// end the process with status 1 before returning).
int kestren_main(int argc, char** argv);

// Opens the named module file and decodes it completely.
void open_opl(const char* path);

class InStream;
// Decodes a whole module from an open stream positioned anywhere.
void decode_module(InStream& stream);

// The one-line credit banner written to standard error on every run.
extern const char* const kestren_banner;
// The usage line, written in listing mode and with an input that cannot be
// opened.
extern const char* const kestren_usage;
