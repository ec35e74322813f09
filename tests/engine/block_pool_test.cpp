// The memory of objects and components: blocks freed are handed out again for sizes of their
// class, never for a larger size, and the tree's objects and components come from it.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/block_pool.h"
#include "engine/ui/ui.h"
#include "tests/engine/engine_fixture.h"

namespace {

namespace pool = lb::block_pool;

TEST(BlockPool, AFreedBlockServesSizesOfItsClassOnly) {
  struct Case {
    std::size_t freed, asked;
    bool reused;
  };
  // Classes of 16 bytes: 1-16, 17-32, ...; the largest kept class ends at kLargest.
  const std::vector<Case> cases = {
      {16, 1, true},
      {16, 16, true},
      {24, 17, true},
      {32, 24, true},
      {16, 17, false},
      {32, 33, false},
      {48, 16, false},
      {pool::kLargest, pool::kLargest, true},
      {pool::kLargest + 1, pool::kLargest + 1, false},
  };
  for (const auto& c : cases) {
    void* block = pool::take(c.freed);
    std::memset(block, 0xab, c.freed);
    const std::size_t before = pool::keptBytes();
    pool::give(block, c.freed);
    const bool kept = pool::pooling() && c.freed <= pool::kLargest;
    EXPECT_EQ(pool::keptBytes() > before, kept) << c.freed;
    void* again = pool::take(c.asked);
    // (A block not kept went back to the general allocator, which may hand out the same address.)
    if (kept) {
      EXPECT_EQ(again == block, c.reused) << c.freed << " -> " << c.asked;
    }
    // Every byte asked for is there to be written, whichever block it is.
    std::memset(again, 0xcd, c.asked);
    pool::give(again, c.asked);
  }
}

class BlockPoolWorld : public lbtest::WorldTest {};

TEST_F(BlockPoolWorld, ObjectsAndComponentsGoBackToThePoolWhenRemoved) {
  if (!pool::pooling()) GTEST_SKIP() << "blocks are not kept under the address sanitizer";
  lb::World& w = makeWorld();
  lb::Object* canvas = w.createObject("Canvas");
  canvas->add<lb::Canvas>();
  frames(1);
  auto makePieces = [&] {
    for (int i = 0; i < 20; ++i) {
      lb::Object* o = w.createObject("Piece", canvas);
      o->add<lb::Image>();
      w.createObject("Part", o)->add<lb::Text>();
    }
  };
  makePieces();
  frames(1);
  // Blocks kept from earlier work may have served some of the pieces: count from here.
  const std::size_t before = pool::keptBytes();
  while (!canvas->children().empty()) {
    w.destroy(canvas->children().front().get());
    frames(1);
  }
  const std::size_t freed = pool::keptBytes() - before;
  EXPECT_GE(freed, 20 * (sizeof(lb::Object) * 2 + sizeof(lb::Image) + sizeof(lb::Text)));
  // Made again, the same pieces take blocks of the same sizes back rather than new memory.
  makePieces();
  EXPECT_EQ(pool::keptBytes(), before);
}

}  // namespace
