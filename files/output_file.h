// The one way the programs write an output file (a module, a text file):
// no existing file is lost, and nothing but a regular file is ever replaced.
//
// OUT is looked at before it is opened, on the name itself:
// - a regular file, or a new name, is written as a new file in the same
//   folder and renamed into place once complete, so that a failed or
//   interrupted run leaves the old file as it was and no partial one (a
//   replaced file keeps its permission bits, a read-only one included, and
//   its owner and group as far as the user may give them);
// - a link to a regular file writes that file the same way; the link stays;
// - a link to a name that does not exist is refused (the file it names is
//   not made);
// - a device, a FIFO or a socket, or a name of one of the process's open
//   descriptors (/dev/stdout, /dev/fd/1), is written to as it is: through the
//   descriptor itself, so that output that appends (`>> log`) appends;
// - a terminal and a folder are refused.
#pragma once

#include <string>
#include <string_view>

namespace kestren {

// Writes `bytes` to `out` by the rules above. False with `problem` set to one
// message line ("cannot write OUT: REASON", OUT escaped as messages write
// names), the reason of the first thing that failed. `not_same_as`, when not
// empty, names a file that OUT may not be (the input): "it is the source file".
bool write_output_file(const std::string& out, std::string_view bytes, std::string& problem,
                       const std::string& not_same_as = std::string());

// Writes `bytes` to standard output (-o -) as to an open descriptor above:
// a terminal is refused. Messages name it "standard output".
bool write_standard_output(std::string_view bytes, std::string& problem);

}  // namespace kestren
