// Literals spelled as a person writes them, where the module leaves the
// choice open: every spelling here lexes to the same constant, so no byte of
// the module changes.
//
// - A character code where the program deals in characters is written %a:
//   a letter or digit compared with a character or key function (GET, KEY,
//   ASC, and MENU and DIALOG, which give the shortcut key chosen) or with a
//   variable assigned from one, assigned to such a variable,
//   passed to CHR$, or given as the shortcut key of mCARD, mCASC and
//   dBUTTONS. Only letters and digits: after an operand a % is the percent
//   operator, so other characters keep their number.
// - Masks and flags in hexadecimal: an operand of AND or OR of 256 or more,
//   and every constant beside a hexadecimal one in a chain of the same
//   operator (a% OR $1100 OR $5; but (h% AND 255) OR $1100).
// - A header's CONST for a value where that group of constants is used,
//   when exactly one CONST of the group has the value and its type: key
//   codes where characters are (KKeyEnter%, and -KKeyEsc% for a dBUTTONS
//   key), event codes compared with an element of the array GETEVENT32 or
//   GETEVENTA32 fills (KEvPtrEnter&), gSTYLE's styles (KgStyleBold%), and
//   KTrue% and KFalse% for a local variable only ever assigned -1 or 0,
//   compared with them or used as a condition (i%=0 stays i%=0 otherwise;
//   a global may be counted elsewhere).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "source/opx.h"
#include "source/statement.h"

namespace kestren::rebuild {

// Respells the literals of one procedure's statements, naming values with
// `constants` (the headers of the include folders); the files of the
// constants named are added to `included`. `locals` are the names of the
// procedure's own variables.
void respell_literals(std::vector<Item>& items, const std::vector<HeaderConstant>& constants,
                      const std::set<std::string>& locals, std::set<std::string>& included);

}  // namespace kestren::rebuild
