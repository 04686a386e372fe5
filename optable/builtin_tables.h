// The texts of the opcode table (OPLCMD.TAB at the top of the repository)
// and of the per-opcode source data (optable/opsource.tab), compiled into
// the core library by the build's table maker (optable/make_tables.cpp),
// which remakes them when either file changes. kestren-src and kestren-tran decode and translate with these,
// so a table in the current directory never changes what they write.
#pragma once

#include <string_view>

namespace kestren {

// The shipped OPLCMD.TAB, byte for byte.
std::string_view builtin_oplcmd_tab();
// The shipped opsource.tab, byte for byte.
std::string_view builtin_opsource_tab();

}  // namespace kestren
