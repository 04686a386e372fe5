// Finding OPLCMD.TAB: the current directory first, then the installation.
#include "optable/table_file.h"

#include <cerrno>

#include "platform/platform.h"

#ifndef KESTREN_INSTALLED_TABLE
// The installed table's path from the executable's folder (bin/ to
// share/kestren/), set by the build from the installation's layout.
#define KESTREN_INSTALLED_TABLE "../share/kestren/OPLCMD.TAB"
#endif

std::FILE* open_table_file() {
  errno = 0;
  std::FILE* file = std::fopen("OPLCMD.TAB", "r");
  if (file != nullptr || errno != ENOENT) return file;
  file = platform::open_from_executable(KESTREN_INSTALLED_TABLE, "r");
  if (file == nullptr) file = platform::open_from_executable("OPLCMD.TAB", "r");
  return file;
}
