// The rules that frame every panel on every screen shape: a panel fitted to the canvas, a
// heads-up layer drawn above the story of its panel and kept clear of a tall phone's notch,
// and a panel drawn framed even in the frame it was made in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui.h"
#include "tests/engine/engine_fixture.h"

namespace {

class LayoutTest : public lbtest::WorldTest {
 protected:
  // A world drawn at that render size, with its canvas.
  void open(int w, int h) {
    makeWorld().requestResolution(w, h, true);
    canvas = world->createObject("Canvas");
    canvas->add<lb::Canvas>();
  }
  // A panel stretched over the canvas and fitted to it, as the game makes one: built, then
  // put on the canvas edges at scale 1.
  lb::Object* panel(const char* name) {
    lb::Object* p = world->createObject(name, canvas);
    p->rect().anchorMin = {0, 0};
    p->rect().anchorMax = {1, 1};
    p->add<lb::DesignFit>();
    p->add<lb::Image>()->color = {0.2f, 0.6f, 0.3f, 1};
    p->setOffsets({0, 0}, {0, 0});
    p->rect().localScale = {1, 1, 1};
    return p;
  }
  lb::Object* figure(const char* name, lb::Object* parent) {
    lb::Object* o = world->createObject(name, parent);
    o->add<lb::Image>();
    return o;
  }
  std::vector<std::string> drawn() {
    std::vector<lb::Object*> order;
    lb::collectDrawOrder(*world, order);
    std::vector<std::string> names;
    for (const lb::Object* o : order) names.push_back(o->name());
    return names;
  }
  lb::Object* canvas = nullptr;
};

TEST_F(LayoutTest, AHudLayerIsDrawnAfterTheRestOfItsPanelAndBelowLaterPanels) {
  open(720, 1280);
  lb::Object* level = panel("Level");
  lb::Object* hud = figure("Gauge", level);
  figure("Fill", hud);
  auto* layer = hud->add<lb::HudLayer>();
  figure("King", level);
  figure("Prisoner", figure("Soldier", level));
  lb::Object* cover = panel("Cover");
  frames(1);
  struct Case {
    const char* what;
    bool layerOn, coverOn;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"the gauge and what it holds over every figure of its panel, the later panel over all",
       true,
       true,
       {"Canvas", "Level", "King", "Soldier", "Prisoner", "Gauge", "Fill", "Cover"}},
      {"with no later panel the gauge is drawn last",
       true,
       false,
       {"Canvas", "Level", "King", "Soldier", "Prisoner", "Gauge", "Fill"}},
      {"without the rule the tree order stands",
       false,
       false,
       {"Canvas", "Level", "Gauge", "Fill", "King", "Soldier", "Prisoner"}},
  };
  for (const Case& c : cases) {
    layer->setEnabled(c.layerOn);
    cover->setActive(c.coverOn);
    EXPECT_EQ(drawn(), c.order) << c.what;
  }
}

TEST_F(LayoutTest, ATouchOnTheHudReachesItsButtonOverAFigureMadeLater) {
  open(720, 1280);
  lb::Object* level = panel("Level");
  lb::Object* hud = figure("Back", level);
  hud->rect().sizeDelta = {100, 100};
  hud->add<lb::HudLayer>();
  auto* button = hud->add<lb::Button>();
  lb::Object* king = figure("King", level);
  king->rect().sizeDelta = {300, 300};
  frames(1);
  EXPECT_EQ(lb::buttonAt(*world, 0, 0), button);
  // Outside the button the figure takes the touch and no button is found.
  EXPECT_EQ(lb::buttonAt(*world, 120, 0), nullptr);
}

// Where the top edge of a top-anchored heads-up strip lands, in canvas units from the canvas top,
// on each shape; a tall phone keeps the inset of the design shape centred in it.
TEST_F(LayoutTest, AHudLayerKeepsTheSafeTopMarginOnTallShapes) {
  struct Case {
    const char* shape;
    int w, h;
    float keptWidth;  // of the panel: 0 lets it grow to fill the height
    float inset;      // canvas units between the canvas top and the safe area
  };
  const float tallInset = (720.0f / 721 * 1560 - 1280) / 2;
  const std::vector<Case> cases = {
      {"tall phone", 721, 1560, 720, tallInset},
      {"tall phone, the panel grown to the canvas height", 721, 1560, 0, tallInset},
      {"design shape", 720, 1280, 720, 0},
      {"tablet", 961, 1280, 720, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    open(c.w, c.h);
    lb::Object* level = panel("Level");
    level->get<lb::DesignFit>()->width = c.keptWidth;
    lb::Object* bar = figure("Hearts", level);
    bar->rect().anchorMin = bar->rect().anchorMax = {0, 1};
    bar->rect().pivot = {0, 1};
    bar->rect().sizeDelta = {400, 60};
    bar->setAnchoredPosition({14, -14});
    bar->add<lb::HudLayer>();
    frames(1);
    const lb::Vec2 cs = world->canvasSize();
    const lb::SafeArea safe = lb::safeArea(*world);
    EXPECT_NEAR(cs.y / 2 - safe.y1, c.inset, 0.01f);
    const float k = level->rect().localScale.x;
    const lb::Vec2 topLeft = bar->localToWorld().apply({0, 0});
    EXPECT_NEAR(cs.y / 2 - topLeft.y, c.inset + 14 * k, 0.05f);
    EXPECT_NEAR(topLeft.x, -cs.x / 2 + 14 * k, 0.05f);
    // The template's own anchors stand where the whole canvas is safe.
    if (c.inset == 0) {
      EXPECT_EQ(bar->rect().anchorMin.x, 0);
      EXPECT_EQ(bar->rect().anchorMin.y, 1);
    }
    world->shutdown();
  }
}

// A panel made after the last frame (its update not run yet) and put at scale 1 by its maker is
// drawn fitted: on a tall phone a panel that grows to the canvas height covers the top and
// bottom rows with its design-sized backdrop.
TEST_F(LayoutTest, APanelMadeSinceTheLastFrameIsDrawnFitted) {
  open(721, 1560);
  frames(1);
  lb::Object* level = panel("Level");
  level->get<lb::DesignFit>()->width = 0;
  // The backdrop is the design canvas and no larger, centred.
  level->get<lb::Image>()->setEnabled(false);
  lb::Object* back = figure("Backdrop", level);
  back->rect().sizeDelta = {720, 1280};
  back->get<lb::Image>()->color = {0.9f, 0.8f, 0.2f, 1};
  lb::SoftwareRenderer r;
  r.setErrorReporter([](const std::string&) {});
  lb::renderWorld(*world, r);
  const lb::ImageRGBA& f = r.frame();
  ASSERT_EQ(f.height, 1560);
  for (int y : {0, 1, f.height / 2, f.height - 1}) {
    const uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + f.width / 2) * 4];
    EXPECT_GT(p[0], 200) << "row " << y;
  }
}

TEST(DesignFitScale, TheHeightFillsUnlessTheKeptWidthWouldBeCut) {
  struct Case {
    const char* what;
    lb::Vec2 canvas;
    float keptWidth, scale;
  };
  const std::vector<Case> cases = {
      {"tall phone, nothing kept", {720, 1560}, 0, 1560.0f / 1280},
      {"tall phone, the design width kept", {720, 1560}, 720, 1},
      {"tall phone, a narrower story kept", {720, 1560}, 640, 720.0f / 640},
      {"design shape", {720, 1280}, 720, 1},
      {"tablet never shrinks", {960, 1280}, 1000, 1},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(lb::DesignFit::fitScale(c.canvas, 1280, c.keptWidth), c.scale) << c.what;
}

}  // namespace
