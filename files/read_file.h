// Whole files read into memory, bounded: a source, an INCLUDE file or an
// OPX header is read whole, and no read may take memory without limit
// (a name may lead to /dev/zero).
#pragma once

#include <cstdint>
#include <string>

namespace kestren {

// The most a file read whole may hold, and the most that all the files of
// one run may hold together: 64 MiB. Real OPL sources are a few hundred KB.
constexpr uint64_t kFileSizeLimit = uint64_t{64} << 20;
// The limit as messages name it.
constexpr const char* kFileSizeLimitText = "64 MiB";

// What the files of one run may still hold together.
struct ReadBudget {
  uint64_t left = kFileSizeLimit;
};

enum class FileKinds {
  any,           // a pipe or a device is read to its end too (a source given as /dev/stdin)
  regular_only,  // anything but a regular file is refused without being opened for long
};

// Reads the file named `path` whole into `bytes`. False, with `problem` set to
// "cannot open NAME: REASON", "cannot read NAME: REASON", "cannot read NAME:
// it is not a regular file" or "cannot read NAME: it is larger than 64 MiB,
// the limit for ...", the name escaped as messages write names. Reading stops
// as soon as a limit is passed. With a budget, what is read counts against it.
bool read_whole_file(const std::string& path, std::string& bytes, FileKinds kinds, std::string& problem,
                     ReadBudget* budget = nullptr);

// Reads standard input whole (a source or a module given as -), within the
// same limits; "cannot read standard input: ..." when that fails.
bool read_standard_input(std::string& bytes, std::string& problem, ReadBudget* budget = nullptr);

}  // namespace kestren
