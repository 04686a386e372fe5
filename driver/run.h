// The run sequence, kept out of main() so that other drivers can reuse it.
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
