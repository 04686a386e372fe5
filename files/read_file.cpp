#include "files/read_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "output/escaped_name.h"
#include "platform/file_io.h"
#include "platform/platform.h"

namespace kestren {

namespace {

// Reads an open descriptor to its end, within the limits.
bool read_open(int descriptor, const std::string& name, std::string& bytes, std::string& problem,
               ReadBudget* budget) {
  int error = 0;
  const uint64_t own_limit = kFileSizeLimit;
  const uint64_t limit = budget != nullptr && budget->left < own_limit ? budget->left : own_limit;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    long long got = platform::read_descriptor(descriptor, buffer, sizeof buffer, error);
    if (got < 0) {
      problem = "cannot read " + name + ": " + std::strerror(error);
      ok = false;
      break;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<uint64_t>(got) > limit) {
      problem = "cannot read " + name + ": " +
                (limit == own_limit
                     ? std::string("it is larger than ") + kFileSizeLimitText + ", the limit for a file"
                     : std::string("the files read so far and this one pass ") + kFileSizeLimitText +
                           ", the limit for all files together");
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  if (!ok) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  if (budget != nullptr) budget->left -= bytes.size();
  return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& bytes, FileKinds kinds, std::string& problem,
                     ReadBudget* budget) {
  bytes.clear();
  const std::string name = escaped_name(path);
  bool not_regular = false;
  int error = 0;
  int descriptor = platform::open_for_reading(path, kinds == FileKinds::regular_only, not_regular, error);
  if (descriptor < 0) {
    problem = not_regular ? "cannot read " + name + ": it is not a regular file"
                          : "cannot open " + name + ": " + std::strerror(error);
    return false;
  }
  // Room for the whole file at once where its size is known (a hint: the
  // file is read to its end all the same), so that its bytes are not copied
  // from buffer to larger buffer as they come.
  std::error_code size_error;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), size_error);
  if (!size_error && size < kFileSizeLimit) bytes.reserve(static_cast<size_t>(size));
  bool ok = read_open(descriptor, name, bytes, problem, budget);
  platform::close_descriptor(descriptor);
  return ok;
}

bool read_standard_input(std::string& bytes, std::string& problem, ReadBudget* budget) {
  bytes.clear();
  platform::binary_input();
  return read_open(0, "standard input", bytes, problem, budget);
}

}  // namespace kestren
