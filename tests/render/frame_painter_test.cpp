// Redrawing only what changed must leave the frame a full redraw would: checked byte for byte
// over the game's own scenes as they animate, switch and change pictures in place.
#include "engine/ui/frame_painter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_lib/game_app.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/startup/gallery.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"

namespace lb {
namespace {

std::unique_ptr<GameApp> bootGame() {
  AppOptions options;
  options.world.deterministic = true;
  options.world.resourceDir = defaultResourceDir();
  options.world.artDir = options.world.resourceDir / "art";
  auto app = std::make_unique<GameApp>(options, nullptr);
  app->boot();
  return app;
}

class FramePainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = bootGame();
    painted.setErrorReporter([this](const std::string& e) { errors += e + "\n"; });
  }
  struct Counts {
    int redrawn = 0;  // frames that redrew something
    int partly = 0;   // frames that redrew less than the whole frame
  };
  // Runs `frames` frames, painting each and checking it against a frame drawn from nothing.
  Counts runAndCompare(int frames, const std::string& what) {
    Counts counts;
    for (int i = 0; i < frames; ++i) {
      app->world().runFrame();
      const auto& damage = painter.paint(app->world(), painted);
      long long area = 0;
      for (const PixelBox& b : damage) area += b.area();
      if (area > 0) ++counts.redrawn;
      if (area > 0 && area < static_cast<long long>(painted.frame().width) * painted.frame().height)
        ++counts.partly;
      SoftwareRenderer fresh;
      fresh.setErrorReporter([this](const std::string& e) { errors += e + "\n"; });
      renderWorld(app->world(), fresh);
      const ImageRGBA& a = painted.frame();
      const ImageRGBA& b = fresh.frame();
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      if (a.pixels != b.pixels) {
        std::size_t first = 0;
        while (first < a.pixels.size() && a.pixels[first] == b.pixels[first]) ++first;
        ADD_FAILURE() << what << ", frame " << i << ": first differing pixel "
                      << first / 4 % a.width << "," << first / 4 / a.width;
        return counts;
      }
    }
    return counts;
  }
  // The backdrop strip scrolls all the time, which changes every pixel; stopped, only the
  // figures move.
  static void scrolling(bool on) {
    if (bgScroll::instance) bgScroll::instance->stop = !on;
  }

  std::unique_ptr<GameApp> app;
  SoftwareRenderer painted;
  FramePainter painter;
  std::string errors;
};

TEST_F(FramePainterTest, MenuFramesEqualFullRedraws) {
  // The menu's strip of street moves every frame: each frame changes all over.
  runAndCompare(40, "menu");
  // A tap somewhere in the middle of the menu, and what follows from it.
  app->world().input().x = 0;
  app->world().input().y = 0;
  app->world().input().pushTouch(true);
  runAndCompare(2, "menu, touch down");
  app->world().input().pushTouch(false);
  runAndCompare(40, "menu after a tap");
  EXPECT_EQ(errors, "");
}

TEST_F(FramePainterTest, GalleryPosesAndStagesEqualFullRedraws) {
  for (int i = 0; i < 3; ++i) app->world().runFrame();
  Object* board = Prefabs::LoadUI("Gallery");
  ASSERT_NE(board, nullptr);
  auto* gallery = board->get<Gallery>();
  ASSERT_NE(gallery, nullptr);
  Counts all;
  for (const char* show :
       {"lineup walk", "hero6 attack", "street_walk walk", "dungeon", "soldier"}) {
    gallery->Show(show);
    for (const bool scroll : {true, false}) {
      scrolling(scroll);
      const Counts c = runAndCompare(15, std::string(show) + (scroll ? "" : ", backdrop still"));
      all.redrawn += c.redrawn;
      all.partly += c.partly;
    }
  }
  // The clips move the figures: most frames redraw something, many only in part.
  EXPECT_GT(all.redrawn, 100);
  EXPECT_GT(all.partly, 30);
  EXPECT_EQ(errors, "");
}

TEST_F(FramePainterTest, UnchangedFrameDrawsNothingAndKeepsItsPixels) {
  runAndCompare(5, "menu");
  const std::vector<uint8_t> before = painted.frame().pixels;
  // No frame of the world ran: nothing can have changed.
  EXPECT_TRUE(painter.paint(app->world(), painted).empty());
  EXPECT_EQ(painted.frame().pixels, before);
  // Invalidated, the next paint redraws the whole frame, to the same pixels.
  painter.invalidate();
  const auto& again = painter.paint(app->world(), painted);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], (PixelBox{0, 0, painted.frame().width, painted.frame().height}));
  EXPECT_EQ(painted.frame().pixels, before);
}

TEST_F(FramePainterTest, PictureReplacedInPlaceIsRedrawn) {
  runAndCompare(3, "menu");
  // A picture made at run time on the topmost plainly drawn picture on screen, then replaced
  // under the same name.
  std::vector<DrawItem> items;
  collectDraws(app->world(), painted, items);
  const void* owner = nullptr;
  for (const DrawItem& item : items) {
    if (item.kind == DrawItem::Kind::Image && item.slot == 0 && item.image.texture &&
        item.image.fill == FillMethod::Simple && item.image.color.a > 0.5f && item.box.area() > 400)
      owner = item.owner;
  }
  std::vector<Object*> order;
  collectDrawOrder(app->world(), order);
  Image* target = nullptr;
  for (Object* o : order)
    if (o == owner) target = o->get<Image>();
  ASSERT_NE(target, nullptr);
  const auto solid = [](uint8_t r, uint8_t g) {
    ImageRGBA img{4, 4, {}};
    for (int i = 0; i < 16; ++i) img.pixels.insert(img.pixels.end(), {r, g, 40, 255});
    return img;
  };
  app->world().textures().put("painter_test_picture", solid(250, 10));
  target->setOverride("painter_test_picture");
  runAndCompare(1, "override set");

  app->world().textures().put("painter_test_picture", solid(10, 250));
  EXPECT_FALSE(painter.paint(app->world(), painted).empty()) << "the new picture was not redrawn";
  runAndCompare(2, "picture replaced");
}

TEST(MergeBoxesTest, MergesOverlapsAndKeepsTheCountDown) {
  struct Case {
    std::string name;
    std::vector<PixelBox> in;
    std::size_t max;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"apart stay apart", {{0, 0, 10, 10}, {50, 50, 60, 60}}, 6, 2},
      {"overlapping merge", {{0, 0, 10, 10}, {5, 5, 20, 20}, {50, 50, 60, 60}}, 6, 2},
      {"chain merges to one", {{0, 0, 10, 10}, {8, 0, 20, 10}, {18, 0, 30, 10}}, 6, 1},
      {"too many are merged", {{0, 0, 2, 2}, {10, 0, 12, 2}, {20, 0, 22, 2}, {30, 0, 32, 2}}, 2, 2},
      {"empty ones drop", {{0, 0, 0, 10}, {3, 3, 3, 3}}, 6, 0},
  };
  for (const Case& c : cases) {
    std::vector<PixelBox> boxes = c.in;
    mergeBoxes(boxes, c.max);
    EXPECT_EQ(boxes.size(), c.count) << c.name;
    for (const PixelBox& in : c.in) {
      bool held = in.empty();
      for (const PixelBox& b : boxes) held = held || b.contains(in);
      EXPECT_TRUE(held) << c.name << ": a box was lost";
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << c.name << ": overlapping boxes left";
  }
}

}  // namespace
}  // namespace lb
