// The calls decodeoplheader makes, from a procedure record.
#include "reader/replay.h"

#include "procedure/frame_layout.h"
#include "procedure/procheader.h"

namespace kestren {

// Drives a consumer through a procedure's header from its record instead of a stream: words,
// parameters, declarations, calls, externals, string and array locations, then the frame. A
// printer builds its reference labels from these calls, so their order matters; the code bytes are
// not replayed.
void replay_procedure_header(const Procedure& p, ModuleConsumer& consumer) {
  FrameSizes sizes;
  consumer.procedure_word(ProcedureWord::code_offset, p.code_offset);
  consumer.procedure_word(ProcedureWord::frame_size, p.frame_size);
  consumer.procedure_word(ProcedureWord::code_length, p.code_length);
  consumer.procedure_word(ProcedureWord::stack_depth, p.stack_depth);

  consumer.parameters_start();
  unsigned parameters = static_cast<unsigned>(p.parameter_types.size());
  consumer.parameter_count(parameters);
  // Types go out in stored order, last parameter first; the listing printer reverses them when it
  // labels the slots.
  for (unsigned i = 0; i < parameters; ++i) consumer.parameter_type(i, parameters, p.parameter_types[i]);
  consumer.parameters_end();
  sizes.lg_param = static_cast<uint16_t>(2 * parameters);

  const FrameLayout layout(p);
  consumer.declaration_table(static_cast<uint16_t>(layout.declaration_size()));
  // Starting value for a running minimum over global, string and array offsets: size 40 with
  // offsets 50 and 36 ends at 36.
  sizes.start_decl = static_cast<uint16_t>(layout.declaration_size());
  for (const GlobalDeclaration& g : p.globals) {
    consumer.declaration_name(g.name);
    if (g.offset < sizes.start_decl) sizes.start_decl = g.offset;
    consumer.declaration(g.name, g.type, g.offset);
  }

  consumer.call_table(static_cast<uint16_t>(layout.call_size()));
  for (size_t i = 0; i < p.calls.size(); ++i) {
    // Holds each call's position within the call area until the loop ends, then the area's whole
    // size.
    sizes.lg_call =
        static_cast<uint16_t>(layout.call_offset(i) - layout.declaration_size() - DECL_AREA_START);
    consumer.call(p.calls[i].name, p.calls[i].arguments, sizes.lg_call);
  }
  sizes.lg_call = static_cast<uint16_t>(layout.call_size());

  for (const ExternalReference& e : p.externals) {
    consumer.external_name(e.name, sizes.lg_globl);
    // Each external takes two bytes, so its slot is passed before the advance.
    sizes.lg_globl = static_cast<uint16_t>(sizes.lg_globl + 2);
    consumer.external_type(e.type);
  }

  for (const StringFixup& s : p.strings) {
    consumer.string_location(s.offset, s.length);
    if (s.offset < sizes.start_decl) sizes.start_decl = s.offset;
  }
  for (const ArrayFixup& a : p.arrays) {
    consumer.array_location(a.offset, a.count);
    if (a.offset < sizes.start_decl) sizes.start_decl = a.offset;
  }
  // Comes last because an array may still lower start_decl.
  report_frame(sizes, consumer);
}

}  // namespace kestren
