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
#pragma once

#include <vector>

#include "source/statement.h"

namespace kestren::rebuild {

// Respells the literals of one procedure's statements.
void respell_literals(std::vector<Item>& items);

}  // namespace kestren::rebuild
