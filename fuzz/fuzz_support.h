// Helpers shared by the fuzz targets, the seed writer and the replay driver.
#pragma once

#include <cstddef>
#include <string>

namespace fuzzing {

// Puts the core in its in-process mode: fatal conditions throw FatalStop
// without writing to standard error, and the listing is formatted but
// thrown away.
void quiet_in_process();

// Loads an opcode table from text held in memory, through the same two-pass
// loader that reads OPLCMD.TAB. Fatal conditions throw as set above.
void load_table_text(const char* text, size_t size);

// The text of the repository's OPLCMD.TAB (its path is compiled in); aborts
// when it cannot be read, since no target means anything without it.
std::string shipped_table_text();

}  // namespace fuzzing
