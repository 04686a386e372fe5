// The procedure table: per procedure its name, header position and line
// number, ended by a zero length byte.
#pragma once

#include <cstdint>

#include "objfile/stream.h"

// Lists every entry of the table at `position` and decodes its procedure.
void decodeopl(InStream& stream, uint64_t position);
