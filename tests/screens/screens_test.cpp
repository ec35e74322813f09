// Every screen fills the whole canvas on every display shape the game fits itself to: a tall
// phone, the design shape and a tablet. Each panel is built as the game builds it over the main
// scene, played for a moment and drawn; a backdrop that must fill the screen by itself (the
// dungeon) is drawn alone. A pixel at the canvas border that nothing covers keeps the renderer's
// clear black, which no picture of the game uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_lib/desktop_host.h"
#include "engine/core/object.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/startup/game.h"
#include "game/startup/prefabs.h"
#include "game/world/ui_palace.h"
#include "tests/support/shapes.h"

namespace fs = std::filesystem;

namespace {

// What is looked at: a panel after a moment of play, or one backdrop inside it at its resting
// place (shown on its own, so that what lies around it in the panel cannot hide a gap).
struct Screen {
  std::string panel;
  std::string part;  // empty: the whole panel
};

std::vector<Screen> screens() {
  std::vector<Screen> out;
  for (const auto& entry : fs::directory_iterator(LOOKBACK_SOURCE_DIR "/resources/panels")) {
    const std::string name = entry.path().stem().string();
    if (name != "Gallery") out.push_back({name, ""});
  }
  // The dungeon a caught hero is thrown into, once it has come up.
  out.push_back({"UIFight", "DiLao"});
  out.push_back({"UIFight_BadWaiter", "DiLao"});
  return out;
}

class ScreenShapes : public ::testing::TestWithParam<lb::test::Shape> {
 protected:
  void SetUp() override {
    lookback::registerGameClasses();
    lookback::resetGameStatics();
    world_ = std::make_unique<lb::World>(lb::test::builtResourcesOn(GetParam()));
    world_->setHost(&host_);
    lookback::installGameSounds(*world_);
    world_->requestResolution(GetParam().renderW, GetParam().renderH, true);
    world_->loadScene("SampleScene");
    ASSERT_NE(world_->find("/Canvas"), nullptr);
    world_->runFrame();
  }
  void TearDown() override {
    world_->shutdown();
    lookback::resetGameStatics();
  }

  // Shows only `keep` and what leads to it from the canvas root; returns what it hid.
  static std::vector<lb::Object*> showOnly(lb::Object* keep) {
    std::vector<lb::Object*> hidden;
    for (lb::Object* o = keep; o->parent(); o = o->parent()) {
      o->setActive(true);
      for (const auto& sibling : o->parent()->children())
        if (sibling.get() != o && sibling->activeSelf()) {
          sibling->setActive(false);
          hidden.push_back(sibling.get());
        }
    }
    return hidden;
  }

  // The border pixels (two rows and columns on each side) that nothing covered, as a message
  // naming how many and the first; empty when the border is covered.
  static std::string uncoveredBorder(const lb::ImageRGBA& f) {
    int count = 0;
    std::string first;
    const auto look = [&](int x, int y) {
      const uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        // Built with append: g++ 12 at -O2 sees a false overlap in "(" + std::string.
        if (count++ == 0)
          first.append("(")
              .append(std::to_string(x))
              .append(", ")
              .append(std::to_string(y))
              .append(")");
      }
    };
    for (int y = 0; y < f.height; ++y)
      for (int x : {0, 1, f.width - 2, f.width - 1}) look(x, y);
    for (int x = 2; x < f.width - 2; ++x)
      for (int y : {0, 1, f.height - 2, f.height - 1}) look(x, y);
    if (count == 0) return "";
    return std::to_string(count) + " uncovered border pixels, the first at " + first;
  }

  lb::World& w() { return *world_; }

 private:
  lb::DesktopHost host_{[this] { return world_.get(); }};
  std::unique_ptr<lb::World> world_;
};

TEST_P(ScreenShapes, EveryPanelCoversTheWholeCanvas) {
  const lb::test::Shape& shape = GetParam();
  const auto all = screens();
  ASSERT_GT(all.size(), 30u) << "the panel templates were not found";
  std::set<std::string> permanent;
  for (const auto& child : w().find("/Canvas")->children()) permanent.insert(child->name());
  for (const Screen& s : all) {
    SCOPED_TRACE(s.panel + (s.part.empty() ? "" : "/" + s.part) + " on the " + shape.name +
                 " display");
    // The panels of the last screen go; the permanent objects stay.
    for (const auto& child : w().find("/Canvas")->children())
      if (child->name() == "UIStart" || !permanent.count(child->name())) w().destroy(child.get());
    w().runFrame();
    ASSERT_NE(Prefabs::LoadUI(s.panel), nullptr);
    for (int i = 0; i < 45; ++i) w().runFrame();
    // A level may have handed over already; what the player sees then is the newest panel.
    lb::Object* shown = w().find("/Canvas")->children().back().get();
    std::vector<lb::Object*> hidden;
    if (!s.part.empty()) {
      ASSERT_EQ(shown->name(), s.panel);
      lb::Object* part = shown->find(s.part);
      ASSERT_NE(part, nullptr);
      part->setAnchoredPosition({0, 0});
      hidden = showOnly(part);
    }
    lb::SoftwareRenderer r;
    r.setErrorReporter([](const std::string&) {});
    lb::renderWorld(w(), r);
    for (lb::Object* o : hidden) o->setActive(true);
    ASSERT_EQ(r.frame().width, shape.renderW);
    ASSERT_EQ(r.frame().height, shape.renderH);
    EXPECT_EQ(uncoveredBorder(r.frame()), "") << "showing " << shown->name();
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, ScreenShapes, ::testing::ValuesIn(lb::test::kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A panel is laid on the canvas and stays there: what moves in a scene is its figures, never the
// whole panel with its backdrop, or the screen would show what lies behind it. The run has met
// everyone, so that the palace plays a scene with both walk-ins.
class PanelPlace : public ScreenShapes {};

TEST_P(PanelPlace, EveryPanelStandsOnTheCanvasFromItsFirstFrame) {
  UIPalace::isHadMeetPrincess = UIPalace::isHadMeetMinister = UIPalace::isHadMeetYellowWaiter =
      true;
  for (const Screen& s : screens()) {
    if (!s.part.empty()) continue;
    SCOPED_TRACE(s.panel);
    for (const auto& child : w().find("/Canvas")->children())
      if (child->isPanel()) w().destroy(child.get());
    w().runFrame();
    lb::Object* panel = Prefabs::LoadUI(s.panel);
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 45 && !panel->destroyed(); ++i) {
      w().runFrame();
      const lb::Vec2 at = panel->anchoredPosition();
      if (at.x != 0 || at.y != 0) {
        ADD_FAILURE() << "frame " << i + 1 << ": the panel stands at (" << at.x << ", " << at.y
                      << ")";
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Standard, PanelPlace, ::testing::Values(lb::test::kShapes[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
