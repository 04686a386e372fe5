// The translator's stack count replayed over decoded code (see
// stack_depth.h for the rule).
#include "procedure/stack_depth.h"

#include <vector>

#include "optable/vocabulary.h"
#include "procedure/frame_layout.h"

namespace kestren {

namespace {

using Push = StackEffect::Push;

constexpr int kReferenceSize = 6;

// The call-table entry at a frame offset.
const CallEntry* call_at(const FrameLayout& layout, const Procedure& procedure, int64_t offset) {
  // A negative index means no entry at that offset and becomes a null pointer; otherwise the
  // pointer refers into `procedure.calls` and is valid only as long as that vector is unchanged.
  int call = layout.call_at(offset);
  return call < 0 ? nullptr : &procedure.calls[static_cast<size_t>(call)];
}

}  // namespace

int counted_size(Push entry) {
  // A value counts its type's bytes (a string none); nothing and a call's
  // result count none.
  if (entry == Push::Reference) return kReferenceSize;
  return words_of(pushed_type(entry)).size;
}

StackDepth translator_stack_depth(const Procedure& procedure, std::span<const Instruction> code,
                                  const OpSourceTable& table, const OpxSignatures& opx, StackCount count) {
  StackDepth result;
  const FrameLayout layout(procedure);
  std::vector<int> sizes;  // the entries on the stack, by their count
  // An instruction pushes at most one entry, so the code's length bounds the stack and the vector
  // does not grow during the replay.
  sizes.reserve(code.size());
  uint32_t depth = 0;
  // Only records the reason and offset; the code that calls it must leave the loop itself. The
  // reason must not be empty, since complete() tests just that.
  auto stop = [&](const Instruction& at, std::string why) {
    result.problem = std::move(why);
    result.offset = at.offset;
  };

  for (const Instruction& ins : code) {
    const OpSource* row = ins.entry < 0 ? nullptr : table.find(ins.code, ins.extension);
    if (!row) {
      stop(ins, "unknown opcode");
      break;
    }
    size_t pops = 0;
    // The table's result stands unless one of the three call forms below replaces it.
    Push push = row->stack.push;
    if (row->stack.pops != StackEffect::kArgs) {
      pops = static_cast<size_t>(row->stack.pops);
    } else {
      switch (row->form) {
        case Form::Call: {
          const CallEntry* call = call_at(layout, procedure, ins.operand.value);
          if (!call) {
            stop(ins, "no call-table entry at frame offset " + std::to_string(ins.operand.value));
            break;
          }
          // Each argument takes two entries, its value and the type byte pushed after it, so a
          // call with 3 arguments pops 6.
          pops = 2u * call->arguments;
          push = push_of(type_of_name(call->name));
          break;
        }
        case Form::CallByName: {
          // The low byte is the argument count and the high byte the type suffix: 0x2502 pops 1 +
          // 2 * 2 = 5 entries and takes its result type from '%'.
          pops = 1 + 2u * static_cast<size_t>(ins.operand.value & 0xFF);
          push = push_of(type_of_suffix(static_cast<char>((ins.operand.value >> 8) & 0xFF)));
          break;
        }
        case Form::OpxCall: {
          std::optional<OpxSignature> signature;
          if (opx) signature = opx(ins.operand.letter, static_cast<uint16_t>(ins.operand.value));
          if (!signature) {
            stop(ins, "OPX call without a signature");
            break;
          }
          pops = static_cast<size_t>(signature->arguments);
          push = push_of(signature->result);
          break;
        }
        default: {
          std::optional<Shape> shape =
              shape_for_q(*row, carries_q_byte(*row) ? static_cast<uint8_t>(ins.operand.value) : 0);
          if (!shape) {
            stop(ins, std::string(row->mnemonic) + " with a byte no source gives (" +
                          std::to_string(ins.operand.value) + ")");
            break;
          }
          pops = stack_arguments(*shape);
          break;
        }
      }
      // A break inside the switch leaves only the switch, so a failure recorded there ends the
      // replay here, before anything is popped.
      if (!result.complete()) break;
    }
    if (pops > sizes.size()) {
      stop(ins, std::string(row->mnemonic) + " pops more than the stack holds");
      break;
    }
    int replaced = 0;  // the size of the one entry an instruction replaces
    // Read before the pop removes it. Under NoShrink a 6-byte reference replaced by a 4-byte long
    // stays at 6; Er5 counts 4.
    if (pops == 1) replaced = sizes.back();
    for (size_t i = 0; i < pops; ++i) {
      depth -= static_cast<uint32_t>(sizes.back());
      sizes.pop_back();
    }
    if (push != Push::Nothing) {
      int size = counted_size(push);
      if (count == StackCount::NoShrink && size < replaced) size = replaced;
      sizes.push_back(size);
      depth += static_cast<uint32_t>(size);
      if (depth > result.max_depth) result.max_depth = depth;
    }
    // Tests the entries, not `depth`, because an entry of size 0 left on the stack would not show
    // in the byte count.
    if (ends_statement(row->form) && !sizes.empty()) {
      stop(ins,
           std::string(row->mnemonic) + " leaves " + std::to_string(sizes.size()) + " entries on the stack");
      break;
    }
  }
  return result;
}

}  // namespace kestren
