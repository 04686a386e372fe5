// Line layout: every PROC on the 0-based line the procedure table records,
// so that translating the source again gives the same line numbers. Where
// the statements leave room, blank lines fill it (after the ENDP, before
// what comes next); where they need more lines than the recorded numbers
// leave, neighbouring statements share a line, joined with " : ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/printer.h"

namespace kestren::rebuild {

struct Segment {
  std::vector<SourceLine> lines;  // the PROC ... ENDP statements (or the module's start)
  std::vector<SourceLine> tail;   // module statements before the next PROC
  int32_t line = -1;              // where lines[0] must go (-1: anywhere)
};

// Writes the segments in order, each PROC on its line where the lines
// allow; `\n` line ends. `misplaced` gets the index of each segment that
// could not start on its line: one whose line comes before the end of the
// segment before it (the translator numbers lines from the file's start,
// so later procedures never record earlier lines), or after REM lines that
// no statement can share.
// The code spans of the lines come out in `spans`, with their lines and
// columns in the text.
std::string lay_out(std::vector<Segment> segments, std::vector<size_t>& misplaced,
                    std::vector<StatementSpan>& spans);

// Joins statements until they take at most `room` lines (at least one).
void join_lines(std::vector<SourceLine>& lines, size_t room);

}  // namespace kestren::rebuild
