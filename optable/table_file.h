// Where OPLCMD.TAB is read from: the current directory, or, when it has no
// file of that name, the table installed with the program.
#pragma once

#include <cstdio>

// Opens OPLCMD.TAB for reading as text. A table in the current directory
// wins, and one there that cannot be opened is not looked past. Only when
// the current directory has none (the name does not exist there) comes the
// installed one: share/kestren/OPLCMD.TAB of the installation that holds
// the executable, then OPLCMD.TAB beside the executable (a Windows folder or
// an unpacked archive). Null when none can be opened.
std::FILE* open_table_file();
