// Bodies and trigger contacts; buttons and what blocks them.

#include "engine/physics/physics.h"
#include "engine/ui/ui.h"
#include "tests/engine/engine_fixture.h"

using lbtest::journal;

namespace {

// Writes "<self> <- <other tag>/<other name>" for every trigger-enter; counts clicks.
class Toucher : public lb::Component {
  LB_COMPONENT(Toucher)
 public:
  // Goes up once per click a button sends here; the button tests compare it before and after a
  // tap.
  int clicks = 0;
  void onTriggerEnter(lb::Object& other) override {
    // The receiver is written first and the one it met second, so a single contact leaves two
    // different lines, one from each side.
    journal().push_back(object().name() + " <- " + other.tag() + "/" + other.name());
  }
  void Click() { ++clicks; }
};

// Makes Click reachable by its name: a Button whose op is "Click" ends up in Toucher::Click on its
// own object.
LB_REGISTER(Toucher, lb::Component) {
  b.op("Click", &Toucher::Click);
}

class PhysicsTest : public lbtest::WorldTest {
 protected:
  // The collider keeps its defaults: it acts as a trigger, and two such boxes overlap while their
  // centres are less than 100 apart on x. Each box carries a Toucher, so both sides of a contact
  // write to the journal.
  lb::Object* box(const std::string& name, const std::string& tag, float x) {
    lb::Object* o = world->createObject(name);
    o->setTag(tag);
    o->setLocalPosition({x, 0, 0});
    o->add<lb::BoxCollider>();
    o->add<Toucher>();
    return o;
  }
};

TEST_F(PhysicsTest, TriggerEnterOncePerContactToBothWithTheOthersTagAndName) {
  makeWorld();
  box("Hero", "Player", 0);
  // 500 is far out of reach, so the first frames must leave the journal empty.
  lb::Object* guard = box("Guard", "Enemy", 500);
  frames(2);
  EXPECT_TRUE(journal().empty());
  guard->setLocalPosition({60, 0, 0});
  // Five frames of unbroken overlap still give one line per side, because only the start of a
  // contact is reported.
  frames(5);
  EXPECT_EQ(journal(), (std::vector<std::string>{"Hero <- Enemy/Guard", "Guard <- Player/Hero"}));
  // Apart, then together again: a new contact.
  guard->setLocalPosition({200, 0, 0});
  // This frame has to run while the boxes are apart. Without it, the move from 60 to 99 would look
  // like the same contact going on.
  frames(1);
  // 99 is just inside the 100 at which the edges meet, so this adds a second pair of lines: 2 + 2
  // = 4.
  guard->setLocalPosition({99, 0, 0});
  frames(3);
  EXPECT_EQ(journal().size(), 4u);
  // Edges that only touch do not overlap.
  guard->setLocalPosition({100, 0, 0});
  frames(1);
  guard->setLocalPosition({100, 0, 0});
  frames(1);
  EXPECT_EQ(journal().size(), 4u);
}

TEST_F(PhysicsTest, NoTriggerWhileAColliderIsDisabled) {
  makeWorld();
  lb::Object* hero = box("Hero", "Player", 0);
  lb::Object* guard = box("Guard", "Enemy", 500);
  hero->get<lb::BoxCollider>()->setEnabled(false);
  frames(1);
  // Both boxes now sit on the same spot, so only the disabled collider keeps the journal empty.
  guard->setLocalPosition({0, 0, 0});
  frames(5);
  EXPECT_TRUE(journal().empty());
  // An inactive object's collider counts as off too.
  hero->get<lb::BoxCollider>()->setEnabled(true);
  // Switched off before the next frame runs, so there is no frame in which both colliders are on.
  guard->setActive(false);
  frames(3);
  EXPECT_TRUE(journal().empty());
  // Nothing moves here: switching the object back on is enough to start the contact, with one line
  // per side.
  guard->setActive(true);
  frames(1);
  EXPECT_EQ(journal().size(), 2u);
}

TEST_F(PhysicsTest, TwoSolidCollidersSendNoTrigger) {
  makeWorld();
  lb::Object* a = box("A", "", 0);
  lb::Object* b = box("B", "", 500);
  a->get<lb::BoxCollider>()->isTrigger = false;
  b->get<lb::BoxCollider>()->isTrigger = false;
  frames(1);
  b->setLocalPosition({10, 0, 0});
  frames(2);
  EXPECT_TRUE(journal().empty());
  // One trigger in the pair is enough, and the solid side is told as well. The boxes already
  // overlapped, so the contact starts without a move.
  b->get<lb::BoxCollider>()->isTrigger = true;
  frames(1);
  EXPECT_EQ(journal().size(), 2u);
}

TEST_F(PhysicsTest, BodiesMoveByVelocityAndGravity) {
  lb::World& w = makeWorld();
  lb::Object* o = w.createObject("O");
  auto* rb = o->add<lb::Rigidbody>();
  rb->velocity = {30, 0, 0};
  rb->useGravity = false;
  // Thirty frames make one second of world time, so a speed of 30 moves the body by 30.
  frames(30);
  EXPECT_NEAR(o->localPosition().x, 30, 1e-3);
  EXPECT_NEAR(o->localPosition().y, 0, 1e-6);
  rb->useGravity = true;
  rb->gravity = {0, -300, 0};
  frames(30);
  // One second at -300 per second squared, starting from rest on y.
  EXPECT_NEAR(rb->velocity.y, -300, 1e-2);
  rb->isKinematic = true;
  const float y = o->localPosition().y;
  frames(5);
  // The velocity is still about -300 here, yet a kinematic body must not move at all, hence the
  // exact comparison.
  EXPECT_EQ(o->localPosition().y, y);
}

class ButtonTest : public lbtest::WorldTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the world is made on top of it.
    WorldTest::SetUp();
    lb::World& w = makeWorld();
    canvas = w.createObject("Canvas");
    canvas->add<lb::Canvas>();
    button = w.createObject("Btn", canvas);
    // Centred on the origin, so the button covers x from -100 to 100 and y from -50 to 50; the tap
    // points below rely on this.
    button->rect().sizeDelta = {200, 100};
    button->add<lb::Image>();
    btn = button->add<lb::Button>();
    btn->op = "Click";
    toucher = button->add<Toucher>();
    frames(1);
  }
  // Presses at the first point and releases at the second, with a frame after each. The position
  // is set before the touch is pushed so that the event is handled at that point.
  void tapAt(float x0, float y0, float x1, float y1) {
    world->input().x = x0;
    world->input().y = y0;
    world->input().pushTouch(true);
    frames(1);
    world->input().x = x1;
    world->input().y = y1;
    world->input().pushTouch(false);
    frames(1);
  }
  lb::Object* canvas = nullptr;
  lb::Object* button = nullptr;
  lb::Button* btn = nullptr;
  Toucher* toucher = nullptr;
};

TEST_F(ButtonTest, PressAndReleaseOverTheSameButtonClicksOnce) {
  // (90, 40) is still inside the button's 100 by 50 half extents, so sliding within it keeps the
  // click.
  tapAt(0, 0, 90, 40);
  EXPECT_EQ(toucher->clicks, 1);
  tapAt(0, 0, 300, 0);  // released elsewhere
  tapAt(300, 0, 0, 0);  // pressed elsewhere
  EXPECT_EQ(toucher->clicks, 1);
  btn->interactable = false;
  tapAt(0, 0, 0, 0);
  EXPECT_EQ(toucher->clicks, 1);
  // A press and release within one frame still counts, spread over two frames.
  btn->interactable = true;
  world->input().x = world->input().y = 0;
  world->input().pushTouch(true);
  world->input().pushTouch(false);
  frames(2);
  EXPECT_EQ(toucher->clicks, 2);
}

TEST_F(ButtonTest, AnImageAboveTheButtonBlocksItUnlessItIsNoRaycastTarget) {
  // Created after Btn under the same parent, so it is drawn over it. It has no button on itself or
  // above it, so a tap it takes goes nowhere.
  lb::Object* cover = world->createObject("Cover", canvas);
  cover->rect().sizeDelta = {50, 50};
  auto* img = cover->add<lb::Image>();
  tapAt(0, 0, 0, 0);
  EXPECT_EQ(toucher->clicks, 0);
  tapAt(80, 0, 80, 0);  // beside the cover
  EXPECT_EQ(toucher->clicks, 1);
  img->raycastTarget = false;
  tapAt(0, 0, 0, 0);
  EXPECT_EQ(toucher->clicks, 2);
  // Below the button (drawn first) it does not block.
  img->raycastTarget = true;
  cover->setSiblingIndex(0);
  tapAt(0, 0, 0, 0);
  EXPECT_EQ(toucher->clicks, 3);
}

TEST_F(ButtonTest, TheLastDrawnObjectUnderTheTouchTakesIt) {
  // Drawn in order: the canvas's children (Btn with its own badge, then Second with its badge),
  // then a second canvas with a cover. A tap goes to the button nearest above the last-drawn
  // object under it; a switched-off subtree is not there.
  auto makeButton = [&](const char* name, lb::Object* parent, lb::Vec2 at) {
    lb::Object* o = world->createObject(name, parent);
    o->rect().sizeDelta = {100, 100};
    o->setAnchoredPosition(at);
    o->add<lb::Image>();
    o->add<lb::Button>()->op = "Click";
    return o->add<Toucher>();
  };
  auto makePicture = [&](const char* name, lb::Object* parent, lb::Vec2 at) {
    lb::Object* o = world->createObject(name, parent);
    o->rect().sizeDelta = {60, 60};
    o->setAnchoredPosition(at);
    o->add<lb::Image>();
    return o;
  };
  // Second covers x from 100 to 200. Its badge is centred at 150 - 100 = 50 and covers 20 to 80,
  // which lies over Btn and outside Second's own rectangle.
  Toucher* second = makeButton("Second", canvas, {150, 0});
  makePicture("SecondBadge", &second->object(), {-100, 0});
  makePicture("OwnBadge", button, {-60, 0});
  lb::Object* top = world->createObject("Top");
  top->add<lb::Canvas>();
  // Covers x from -120 to -60 and y from 0 to 60, so it shares the point (-70, 20) with OwnBadge,
  // which covers -90 to -30 and -30 to 30.
  lb::Object* cover = makePicture("Cover", top, {-90, 30});
  frames(1);
  struct Case {
    const char* what;
    lb::Vec2 at;
    bool coverOn;
    int btnClicks, secondClicks;
  };
  const std::vector<Case> cases = {
      {"on Btn alone", {20, -40}, true, 1, 0},
      {"on Btn's own badge: Btn, the nearest button above it", {-60, -20}, false, 1, 0},
      {"on Second's badge drawn over Btn: Second", {50, 0}, true, 0, 1},
      {"on the second canvas's cover over Btn's badge: nothing", {-70, 20}, true, 0, 0},
      {"the cover switched off: Btn's badge again", {-70, 20}, false, 1, 0},
  };
  for (const auto& c : cases) {
    cover->setActive(c.coverOn);
    // The counters run on from case to case, so each case checks only the difference.
    const int btn0 = toucher->clicks, second0 = second->clicks;
    tapAt(c.at.x, c.at.y, c.at.x, c.at.y);
    EXPECT_EQ(toucher->clicks - btn0, c.btnClicks) << c.what;
    EXPECT_EQ(second->clicks - second0, c.secondClicks) << c.what;
  }
}

TEST_F(ButtonTest, ButtonGoneBetweenPressAndReleaseDoesNotClickAnother) {
  world->input().x = world->input().y = 0;
  world->input().pushTouch(true);
  frames(1);
  world->destroy(button);
  frames(1);
  // Takes the same place and size as the destroyed button, so the release lands on it. A click
  // needs the press to have been on the same button, not just at the same point.
  lb::Object* other = world->createObject("Other", canvas);
  other->rect().sizeDelta = {200, 100};
  other->add<lb::Image>();
  other->add<lb::Button>()->op = "Click";
  auto* t2 = other->add<Toucher>();
  world->input().pushTouch(false);
  frames(1);
  EXPECT_EQ(t2->clicks, 0);
}

}  // namespace
