#pragma once

#include <cstddef>

namespace lb {

// Memory for the objects and components of the tree. A panel makes and frees hundreds of them
// at once, many times a session; blocks of a size are kept on the thread that freed them and
// handed out again, rather than going back to the general allocator every time. Sizes above
// kLargest go to the general allocator. Under the address sanitizer every block goes there too,
// so that a use after free is still caught.
namespace block_pool {

inline constexpr std::size_t kLargest = 1024;

void* take(std::size_t bytes);
void give(void* block, std::size_t bytes) noexcept;

// Whether blocks are kept at all (not under the address sanitizer), and how many bytes are kept
// on this thread for reuse.
bool pooling();
std::size_t keptBytes();

}  // namespace block_pool

// Makes a class (and every class derived from it) take its memory from the block pool.
#define LB_POOLED                                                        \
  static void* operator new(std::size_t bytes) {                         \
    return ::lb::block_pool::take(bytes);                                \
  }                                                                      \
  static void operator delete(void* block, std::size_t bytes) noexcept { \
    ::lb::block_pool::give(block, bytes);                                \
  }

}  // namespace lb
