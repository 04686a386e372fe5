// Generated OPL source for the translator's measures: procedures of ordinary
// statements (declarations, assignments with arithmetic and string
// functions, IF/ELSEIF/ELSE, WHILE and DO loops, PRINT, calls of earlier
// procedures, RETURN), in the spelling people write.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct Program {
  std::string text;
  uint64_t lines = 0;
  unsigned procedures = 0;
};

// `procedures` procedures after a MAIN that calls the first few; the same
// seed gives the same text. Procedures are about 30 lines each.
Program opl_program(unsigned procedures, uint32_t seed);

}  // namespace bench
