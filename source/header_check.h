// What a translation writes in a procedure's header besides the frame: the
// names and types of its tables, their order, and the stack depth. The
// translator makes these from the statements as it reads them: a GLOBAL's
// type from its name, one external entry per name and kind in the order the
// source first uses them, one call entry per procedure in the order the code
// first calls them, the fixups in declaration order, the deepest stack its
// count reaches. A header that says otherwise comes from no source, however
// whole the source written for it is.
#pragma once

#include <string>
#include <vector>

#include "objfile/module.h"
#include "source/frame.h"
#include "source/statement.h"

namespace kestren::rebuild {

// The first reason the names in the header of `procedure` are not what a
// translation writes (a name the translator would store otherwise, a suffix
// that is not the type, a name given twice); empty when there is none.
std::string name_difference(const Procedure& procedure);

// The first reason the rest of the header is not what a translation of the
// statements read (`items`, all expressed) writes; empty when there is none.
// A stack depth above the ER5 translator's count that another translator's
// count gives (it does not shrink the count where an instruction replaces
// the top entry with a smaller one) is no reason: it goes to `foreign`, one
// line, and the source is still the module's but for it.
std::string header_difference(const ModuleContext& context, const Procedure& procedure,
                              const std::vector<Instruction>& code, const FrameMap& frame,
                              const std::vector<Item>& items, std::vector<std::string>& foreign);

}  // namespace kestren::rebuild
