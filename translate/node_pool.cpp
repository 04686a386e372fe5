// The free lists and slabs of the syntax tree's nodes.
#include "translate/node_pool.h"

#include <new>

namespace kestren::tran {
namespace {

// Sizes are rounded up to a grain; blocks of more than 4 KiB take the
// general allocator.
constexpr std::size_t kGrain = alignof(std::max_align_t);
constexpr std::size_t kClasses = 4096 / kGrain + 1;
constexpr std::size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

// Each slab begins with the slab made before it.
struct Slab {
  Slab* previous;
};
constexpr std::size_t kSlabHeader = (sizeof(Slab) + kGrain - 1) / kGrain * kGrain;

// The slabs stay while the thread runs: their memory is what the most nodes
// alive at once needed. They are given back when the thread ends with no
// node alive (a node still held then keeps its slab).
struct Pool {
  FreeBlock* free[kClasses] = {};
  Slab* slabs = nullptr;
  char* next = nullptr;  // the unused rest of the newest slab
  std::size_t left = 0;
  std::size_t alive = 0;

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    if (alive != 0) return;
    while (slabs != nullptr) {
      Slab* previous = slabs->previous;
      ::operator delete(slabs);
      slabs = previous;
    }
  }
};

thread_local Pool pool;

}  // namespace

void* allocate_node(std::size_t size) {
  std::size_t grains = (size + kGrain - 1) / kGrain;
  if (grains == 0 || grains >= kClasses) return ::operator new(size);
  Pool& p = pool;
  if (FreeBlock* block = p.free[grains]) {
    ++p.alive;
    p.free[grains] = block->next;
    return block;
  }
  std::size_t bytes = grains * kGrain;
  if (p.left < bytes) {
    Slab* slab = static_cast<Slab*>(::operator new(kSlabBytes));
    slab->previous = p.slabs;
    p.slabs = slab;
    p.next = reinterpret_cast<char*>(slab) + kSlabHeader;
    p.left = kSlabBytes - kSlabHeader;
  }
  ++p.alive;
  void* block = p.next;
  p.next += bytes;
  p.left -= bytes;
  return block;
}

void free_node(void* node, std::size_t size) noexcept {
  if (node == nullptr) return;
  std::size_t grains = (size + kGrain - 1) / kGrain;
  if (grains == 0 || grains >= kClasses) return ::operator delete(node);
  Pool& p = pool;
  FreeBlock* block = static_cast<FreeBlock*>(node);
  block->next = p.free[grains];
  p.free[grains] = block;
  --p.alive;
}

}  // namespace kestren::tran
