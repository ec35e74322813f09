// The pieces that switch parts after other objects keep what they found from one frame to the
// next. Each case changes the tree between frames and checks that the parts follow what the tree
// holds now, not what it held when the piece last looked.

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/ui.h"
#include "game/levels/fight_pieces.h"
#include "game/levels/ui_fight_good_waiter.h"
#include "tests/engine/engine_fixture.h"

namespace {

class FollowingPieces : public lbtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    makeWorld();
  }
  lb::Object* make(const std::string& name, lb::Object* parent, bool active) {
    lb::Object* o = world->createObject(name, parent);
    o->setActive(active);
    return o;
  }
};

// The tips stand for two sources below the follower: "Cn" shown, "En" hidden at first.
struct FollowCase {
  std::string name;
  std::string sources;
  std::function<void(lb::World&, lb::Object& tips, FollowShown& follow)> change;
  bool shownBefore, shownAfter;
};

TEST_F(FollowingPieces, FollowShownSeesTheSourcesTheTreeHoldsNow) {
  const std::vector<FollowCase> cases = {
      {"the shown source is moved away and a hidden one of its name moved in", "Cn;En",
       [](lb::World& w, lb::Object& tips, FollowShown&) {
         tips.findChild("Cn")->setParent(nullptr);
         w.createObject("Cn", &tips)->setActive(false);
       },
       true, false},
      {"a source that was missing is made later", "Later;En",
       [](lb::World& w, lb::Object& tips, FollowShown&) { w.createObject("Later", &tips); }, false,
       true},
      {"a source deeper down appears when its parent is moved in", "Box/Inner",
       [](lb::World& w, lb::Object& tips, FollowShown&) {
         lb::Object* box = w.createObject("Box");
         w.createObject("Inner", box);
         box->setParent(&tips);
       },
       false, true},
      {"the list of sources is changed", "En",
       [](lb::World&, lb::Object&, FollowShown& follow) { follow.sources = "En;Cn"; }, false, true},
      {"an empty entry names nothing", ";En",
       [](lb::World&, lb::Object& tips, FollowShown&) { tips.findChild("En")->setActive(true); },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lb::Object* level = world->createObject("Level " + c.name);
    lb::Object* tips = make("Tips", level, false);
    make("Cn", tips, true);
    make("En", tips, false);
    lb::Object* hand = make("Hand", level, true);
    auto* follow = tips->add<FollowShown>();
    follow->sources = c.sources;
    follow->parts = {hand};
    tips->setActive(true);
    frames(2);
    EXPECT_EQ(hand->activeSelf(), c.shownBefore);
    c.change(*world, *tips, *follow);
    frames(2);
    EXPECT_EQ(hand->activeSelf(), c.shownAfter);
    world->destroy(level);
    frames(1);
  }
}

TEST_F(FollowingPieces, PictureGroupFollowsAnImageAddedLater) {
  lb::Object* figure = world->createObject("Figure");
  lb::Object* part = make("Part", figure, true);
  auto* group = figure->add<PictureGroup>();
  group->parts = {part};
  frames(2);
  EXPECT_FALSE(part->activeSelf()) << "no picture: the parts are hidden";
  auto* image = figure->add<lb::Image>();
  frames(1);
  EXPECT_TRUE(part->activeSelf()) << "the picture added later is the one followed";
  image->setEnabled(false);
  frames(1);
  EXPECT_FALSE(part->activeSelf());
}

TEST_F(FollowingPieces, CorridorViewFindsTheCorridorAgainWhenItIsReplaced) {
  lb::Object* canvas = world->createObject("Canvas");
  lb::Object* corridor = make("bgAllGolden", canvas, true);
  lb::Object* panel = make("Panel", canvas, true);
  lb::Object* street = make("Street", panel, true);
  auto* view = panel->add<GoldenCorridorView>();
  view->street = {street};
  frames(2);
  EXPECT_FALSE(street->activeSelf()) << "the corridor is shown: the panel's street gives way";
  // The shown corridor leaves the canvas and a hidden one takes its path.
  corridor->setParent(nullptr);
  make("bgAllGolden", canvas, false);
  frames(1);
  EXPECT_TRUE(street->activeSelf());
  // Shown again, found at its new place by a path set now.
  view->corridor = "/bgAllGolden";
  frames(1);
  EXPECT_FALSE(street->activeSelf());
}

}  // namespace
