// What a translation writes around the procedures: the two headers, the
// path and the layout of the file. A translation of any source writes the
// same UIDs, versions and debug flag, the checksum of its UIDs, and no byte
// between the parts of the file; a module that holds something else there
// (hand-made, damaged, or from another translator) cannot come back byte for
// byte from its source, however whole the source is. (One difference is let
// pass: a file that ends without the debug flag word, as hand-made ones do.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objfile/module.h"

namespace kestren::rebuild {

// One line for each field of the module's headers, path and layout that no
// translation writes as the module holds it; empty when there is none.
// With the bytes of the file the module was read from, what the records do
// not hold is compared too: the size words of the header tables, the end
// markers, bytes after the end.
std::vector<std::string> module_differences(const Module& module, std::span<const uint8_t> file = {});

}  // namespace kestren::rebuild
