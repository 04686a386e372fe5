// Helpers shared by the fuzz targets, the seed writer and the replay driver.
#pragma once

#include <string>

namespace fuzzing {

// The text of the repository's OPLCMD.TAB (its path is compiled in); aborts
// when it cannot be read, since no target means anything without it.
std::string shipped_table_text();

}  // namespace fuzzing
