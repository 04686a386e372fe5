// The entries of the shipped OPLCMD.TAB, scanned when the program is built
// (optable/make_tables.cpp, with the loader's own scanner). Nearly every
// run reads that table, and when the text it reads is the shipped text byte
// for byte, the loader takes these instead of scanning it again at
// start-up.
#pragma once

#include <span>

#include "optable/optable.h"

namespace kestren {

std::span<const INSTR> shipped_entries();

}  // namespace kestren
