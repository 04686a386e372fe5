// Comparing a procedure with its translation (see compare.h).
#include "verify/compare.h"

#include <algorithm>

#include "procedure/decode_code.h"
#include "procedure/operand.h"

namespace kestren::verify {

namespace {

// Reduces the comparison of two procedures to finding the first mismatch. expected_code first
// rewrites the module's bytes into the form a translation should have, moving TRAPs and then
// cutting ranges, and compare_procedure holds that result against the translated bytes. Code is
// checked before header figures and tables, and the first mismatch ends the search, so a
// Difference describes one finding. The cut ranges are half-open offset pairs into the uncut code,
// and every jump recomputed here goes through cut_offset.
constexpr uint8_t kTrap = 0xBC;

// The end is exclusive: with a range 10 to 16, offset 10 is inside and 16 is not.
bool inside(const std::vector<std::pair<uint16_t, uint16_t>>& ranges, uint32_t offset) {
  for (const auto& [from, to] : ranges)
    if (offset >= from && offset < to) return true;
  return false;
}

// Where code offset `at` of the whole code lands once the ranges are cut
// out (an offset inside a range lands where the range was).
int64_t cut_offset(const std::vector<std::pair<uint16_t, uint16_t>>& ranges, int64_t at) {
  // Each range is measured against the original `at`, so the ranges may come in any order but must
  // not overlap, or shared bytes would be subtracted twice. With 10 to 16 cut, 20 becomes 14, and
  // both 10 and 12 become 10.
  int64_t removed = 0;
  for (const auto& [from, to] : ranges) {
    if (at >= to) {
      removed += to - from;
    } else if (at > from) {
      removed += at - from;
    }
  }
  return at - removed;
}

// Writes the low byte first and keeps the low 16 bits, so a backward displacement of -4 becomes FC
// FF. Nothing is written when both bytes do not fit.
void put16(std::vector<uint8_t>& code, size_t at, int64_t value) {
  if (at + 1 >= code.size()) return;
  code[at] = static_cast<uint8_t>(value & 0xFF);
  code[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Compares entry by entry in order, so the same entries in another order count as different. The
// size check must come first, because the loop indexes both tables by the length of `a`.
template <class T, class Same>
bool same_tables(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

std::vector<uint8_t> expected_code(const Procedure& procedure, const WrittenProcedure& written) {
  std::vector<uint8_t> code = procedure.code;
  for (const auto& [trap, opcode] : written.moved_traps) {
    // A pair is passed over unless it points forward, within the code, from a real TRAP byte that
    // is not going to be cut.
    if (trap >= opcode || opcode >= code.size() || code[trap] != kTrap || inside(written.rem, trap)) continue;
    // Erasing slides the opcode down one place, so inserting at opcode - 1 puts the TRAP just
    // before it and returns the opcode to its old offset. For trap 10 and opcode 14, bytes 11 to
    // 13 move to 10 to 12 and the TRAP lands at 13. The length stays the same, so the cut ranges
    // remain valid.
    code.erase(code.begin() + trap);
    code.insert(code.begin() + (opcode - 1), kTrap);
  }
  if (written.rem.empty()) return code;
  std::vector<uint8_t> out;
  out.reserve(code.size());
  for (const Instruction& ins : decode_code(code, builtin_opcode_table())) {
    // An instruction is dropped or kept whole, by where it starts.
    if (inside(written.rem, ins.offset)) continue;
    size_t at = out.size();
    // A truncated last instruction may claim more bytes than remain, so its end is clamped. It is
    // then copied without touching its operand.
    size_t end = std::min<size_t>(code.size(), static_cast<size_t>(ins.offset) + ins.size);
    out.insert(out.end(), code.begin() + ins.offset, code.begin() + static_cast<std::ptrdiff_t>(end));
    if (ins.truncated) continue;
    size_t operand = at + (ins.extension >= 0 ? 2 : 1);
    // Displacements count from the start of the instruction, so both ends are mapped before
    // subtracting. A branch at 10 to 40 across a cut of 20 to 26 goes from 30 to 24.
    int64_t base = cut_offset(written.rem, ins.offset);
    if (ins.operand.kind == OPK_BRANCH) {
      // ONERR OFF is a displacement of 0, not a jump.
      if (ins.operand.value != ins.offset)
        put16(out, operand, cut_offset(written.rem, ins.operand.value) - base);
    } else if (ins.operand.kind == OPK_JUMP_TABLE16 || ins.operand.kind == OPK_JUMP_TABLE) {
      // The entries follow a leading field of two bytes or one, depending on the table kind; each
      // entry is a 16-bit displacement from the same base.
      size_t entry = operand + (ins.operand.kind == OPK_JUMP_TABLE16 ? 2 : 1);
      for (int64_t target : ins.operand.targets) {
        put16(out, entry, cut_offset(written.rem, target) - base);
        entry += 2;
      }
    }
  }
  return out;
}

Difference compare_procedure(const Procedure& module, const Procedure& translated,
                             const WrittenProcedure& written) {
  Difference d;
  std::vector<uint8_t> expected = expected_code(module, written);
  const std::vector<uint8_t>& got = translated.code;
  bool cut = !written.rem.empty();
  // Code cut at its end leaves the translation to add the final return.
  bool added_return = cut && got.size() == expected.size() + 1 && got.back() >= 0x74 && got.back() <= 0x77 &&
                      std::equal(expected.begin(), expected.end(), got.begin());
  // A single extra final byte from 0x74 to 0x77 is accepted only after a cut, and only when all
  // the bytes before it match.
  if (expected != got && !added_return) {
    // If one code is a prefix of the other, the scan stops at the shorter length, which becomes
    // the reported offset.
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    d.in_code = true;
    // Offsets in the module's own code where nothing was cut.
    d.offset = static_cast<uint32_t>(at);
    d.what = "the code differs from code offset " + number(at) +
             (cut ? " (of the code without its REM lines)" : "");
    return d;
  }
  if (cut || written.header_problem) return d;
  // Does nothing once a difference is recorded, so the order of the calls below decides which
  // mismatch is reported.
  auto field = [&](const char* name, uint64_t want, uint64_t have) {
    if (d.found() || want == have) return;
    d.what = std::string("its ") + name + " is " + number(want) + " where the source translates to " +
             number(have);
  };
  if (module.name != translated.name) d.what = "its name translates to " + translated.name;
  field("PROC line", module.line, translated.line);
  field("frame size", module.frame_size, translated.frame_size);
  field("code length", module.code_length, translated.code_length);
  // Only a smaller translated depth is excused: with foreign_depth set and a module depth of 12,
  // 10 passes but 14 is reported.
  if (!(written.foreign_depth && translated.stack_depth < module.stack_depth))
    field("stack depth", module.stack_depth, translated.stack_depth);
  // The chain below assigns `what` without checking it, so an earlier finding must return here or
  // it could be overwritten.
  if (d.found()) return d;
  if (module.parameter_types != translated.parameter_types) {
    d.what = "its parameter types translate otherwise";
  } else if (!same_tables(module.globals, translated.globals, [](const auto& a, const auto& b) {
               return a.name == b.name && a.type == b.type && a.offset == b.offset;
             })) {
    d.what = "its global table translates otherwise";
  } else if (!same_tables(module.calls, translated.calls, [](const auto& a, const auto& b) {
               return a.name == b.name && a.arguments == b.arguments;
             })) {
    d.what = "its call table translates otherwise";
  } else if (!same_tables(module.externals, translated.externals, [](const auto& a, const auto& b) {
               return a.name == b.name && a.type == b.type;
             })) {
    d.what = "its external table translates otherwise";
  } else if (!same_tables(module.strings, translated.strings, [](const auto& a, const auto& b) {
               return a.offset == b.offset && a.length == b.length;
             })) {
    d.what = "its string fixups translate otherwise";
  } else if (!same_tables(module.arrays, translated.arrays, [](const auto& a, const auto& b) {
               return a.offset == b.offset && a.count == b.count;
             })) {
    d.what = "its array fixups translate otherwise";
  }
  return d;
}

}  // namespace kestren::verify
