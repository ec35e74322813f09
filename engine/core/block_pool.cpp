#include "engine/core/block_pool.h"

#include <new>

namespace lb::block_pool {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kLargest / kGrain;

struct FreeBlock {
  FreeBlock* next;
};

// One list of free blocks per size class, for this thread. Blocks are not handed back to the
// general allocator: a session's tree reaches the same sizes again and again, so what is kept
// stays below the most the tree ever held. Nothing to destroy, so a block freed while the
// program ends still finds its list.
struct Lists {
  FreeBlock* heads[kClasses] = {};
  std::size_t kept = 0;
};

thread_local Lists lists;

std::size_t classOf(std::size_t bytes) {
  return (bytes + kGrain - 1) / kGrain - 1;
}

}  // namespace

void* take(std::size_t bytes) {
  if (!kPooling || bytes == 0 || bytes > kLargest) return ::operator new(bytes);
  const std::size_t c = classOf(bytes);
  if (FreeBlock* b = lists.heads[c]) {
    lists.heads[c] = b->next;
    lists.kept -= (c + 1) * kGrain;
    return b;
  }
  // A block of the class's full size, so that any size of the class may reuse it.
  return ::operator new((c + 1) * kGrain);
}

void give(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (!kPooling || bytes == 0 || bytes > kLargest) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = classOf(bytes);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = lists.heads[c];
  lists.heads[c] = b;
  lists.kept += (c + 1) * kGrain;
}

bool pooling() {
  return kPooling;
}

std::size_t keptBytes() {
  return lists.kept;
}

}  // namespace lb::block_pool
