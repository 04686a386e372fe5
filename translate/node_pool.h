// Memory for the nodes of the syntax tree. A procedure's expressions are
// made node by node while it is read and all freed once its code is
// written, and the next procedure makes as many again: the nodes come from
// slabs of this thread and go back to a free list of their size, so that
// the next procedure's nodes reuse the same memory without a trip through
// the general allocator for each.
#pragma once

#include <cstddef>
#include <new>

namespace kestren::tran {

// A block of `size` bytes, aligned for any node type.
void* allocate_node(std::size_t size);
// Gives back a block that allocate_node(size) gave, in the same thread.
void free_node(void* node, std::size_t size) noexcept;

// The same memory for the tree's lists (a block's statements, a node's
// operands).
template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are aligned for any scalar type");
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_node(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_node(p, n * sizeof(T)); }
  friend bool operator==(const NodeAllocator&, const NodeAllocator&) { return true; }
};

}  // namespace kestren::tran
