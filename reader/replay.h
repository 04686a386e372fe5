// A procedure record fed back to a consumer, as if its header were read.
#pragma once

#include "objfile/consumer.h"
#include "objfile/module.h"

namespace kestren {

// Hands a procedure record's header to a consumer as decodeoplheader would
// have read it (frame starts included), up to but not including its code.
// The declaration and call tables' byte sizes are those of their entries.
void replay_procedure_header(const Procedure& procedure, ModuleConsumer& consumer);

}  // namespace kestren
