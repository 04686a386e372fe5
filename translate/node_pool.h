// Memory for the nodes of the syntax tree. A procedure's expressions are
// made node by node while it is read and all freed once its code is
// written, and the next procedure makes as many again: the nodes come from
// slabs of this thread and go back to a free list of their size, so that
// the next procedure's nodes reuse the same memory without a trip through
// the general allocator for each.
#pragma once

#include <cstddef>

namespace kestren::tran {

// A block of `size` bytes, aligned for any node type.
void* allocate_node(std::size_t size);
// Gives back a block that allocate_node(size) gave, in the same thread.
void free_node(void* node, std::size_t size) noexcept;

}  // namespace kestren::tran
