// Writing a module: the records of objfile/module.h laid out as the bytes the
// ER5 translator writes.
//
// The layout, with no padding anywhere (every ER5 module of the corpus is
// laid out this way):
//   position 0    first header: UID 1, UID 2, UID 3, checksum, position of
//                 the second header (five 32-bit words)
//   position 20   the path, a short string
//   then          each procedure in procedure-table order: the four header
//                 words, the parameter types, the global declarations (byte
//                 size + entries), the calls (byte size + entries), the
//                 externals (ended by a 0 byte), the string fixups (ended by
//                 a 0 word), the array fixups (ended by a 0 word), the code
//   then          the procedure table: name, header position, line per
//                 procedure, ended by a 0 byte
//   then          the OPX table, when the module has one: count word, then
//                 name, UID, version per OPX
//   then          the second header: UID 4, translator and runtime versions,
//                 positions of the path, the procedure table and the OPX
//                 table (0 when there is none), then the 16-bit debug flag.
//
// A Series 3 module (module.layout) is laid out as objfile/target.h says:
// the first header with the source name, the second header, the procedures
// (without their first word for the 0x110F translator) and the procedure
// table, which ends the file; its OPX table and UIDs are not written, nor a
// debug flag.
//
// Outputs, not inputs: the positions and sizes that follow from the layout
// are computed here and the values in the records are ignored, so that a
// translator need not know them:
//   first.second_header, second.path_position, second.procedure_table,
//   second.opx_table, second.file_length (Series 3), and per procedure header_position, code_offset (the
//   byte size of the header after its first word) and code_length
//   (code.size()).
// Everything else is written as the records hold it, the checksum included:
// a translator sets it to uid_checksum(uid1, uid2, uid3), as the ER5
// translator does, and a module read from a file keeps its own.
#pragma once

#include <cstdint>
#include <vector>

#include "objfile/module.h"

namespace kestren {

// The module's bytes. Records the file format cannot hold throw
// std::invalid_argument with a message that names the field: a name, path
// or OPX name over 255 bytes, an empty procedure or external name (a zero
// length byte ends those lists), a string or array fixup at offset 0 (ends
// its list), more than 255 parameters or 65535 OPXs, a procedure whose code
// or header tables pass the 16-bit sizes, a file over 4 GiB.
std::vector<uint8_t> write_module(const Module& module);

// Sets the output fields listed above to the values write_module writes, so
// that the records then match what reading the written bytes gives. Throws
// as write_module does.
void lay_out(Module& module);

// Both at once: the output fields set as lay_out sets them, and the bytes
// that write_module writes, from one pass over the records.
std::vector<uint8_t> lay_out_and_write(Module& module);

}  // namespace kestren
