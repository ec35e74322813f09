// The world strip, the golden corridor, the sliding sky and the palace doors on the real main
// scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/anim/tween.h"
#include "engine/io/templates/templates.h"
#include "engine/ui/ui.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"
#include "world_fixture.h"

namespace worldtest {
namespace {

// With the default tolerance of 0 the position must match exactly, which works for the street
// because its whole-number steps are exact in a float. A null object ends this helper but not the
// calling test, so the tests check their pointers themselves.
void expectAt(const lb::Object* o, lb::Vec3 want, float tolerance = 0) {
  ASSERT_NE(o, nullptr);
  const lb::Vec3 p = o->localPosition();
  EXPECT_NEAR(p.x, want.x, tolerance);
  EXPECT_NEAR(p.y, want.y, tolerance);
  EXPECT_NEAR(p.z, want.z, tolerance);
}

class Strips : public MainScene {
 protected:
  explicit Strips(bool deterministic = true) : MainScene(deterministic) {}
  // A missing object is already recorded as a failure by at(), and the null is passed on for the
  // caller to check.
  TimerManager* timer() {
    lb::Object* o = at("/Canvas/TimerManager");
    return o ? o->get<TimerManager>() : nullptr;
  }
  // Step 1 of the frame tick finds the strip and shows it, as the good-waiter level arranges.
  lb::Object* showStrip() {
    // Both flags are needed: isHadJudge keeps step 1 from running twice, so it has to be cleared
    // first. After the frame it is set again while isCanWin stays set. isBGAllMove is left alone,
    // so the strip does not move yet.
    TimerManager::isCanWin = true;
    TimerManager::isHadJudge = false;
    frames(1);
    return at("/Canvas/BGAll");
  }
  lb::Object* showCorridor() {
    // The frame uses up this request, so every call has to set the flag anew.
    TimerManager::isHadJudgeGold = true;
    frames(1);
    return at("/Canvas/bgAllGolden");
  }
  void callTimer(const char* op) {
    TimerManager* t = timer();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->callOp(op));
  }
};

TEST_F(Strips, BothStripsStartHidden) {
  EXPECT_FALSE(at("/Canvas/BGAll")->activeSelf());
  EXPECT_FALSE(at("/Canvas/bgAllGolden")->activeSelf());
  EXPECT_FALSE(at("/Canvas/BlackBG")->activeSelf());
}

TEST_F(Strips, StreetStepsTwoUnitsPerFrameAndWrapsInTheSameFrame) {
  struct Case {
    const char* what;
    lb::Vec3 start;
    bool move;
    bool active;
    lb::Vec3 want;
  };
  // A step takes 2 from x, and the wrap comes at -4781 or below: -4777 becomes -4779 and stays,
  // -4779 becomes -4781 and wraps, -4780 becomes -4782 and wraps. The wrap sets all three
  // coordinates, so y 12 and z 4 are lost, while a plain step keeps them.
  const Case cases[] = {
      {"moves two units left", {103, 0, 0}, true, true, {101, 0, 0}},
      {"keeps y and z while it moves", {-200, 5, 2}, true, true, {-202, 5, 2}},
      {"stands still without the move flag", {103, 0, 0}, false, true, {103, 0, 0}},
      {"stands still while switched off", {103, 0, 0}, true, false, {103, 0, 0}},
      {"stops short of the wrap", {-4777, 0, 0}, true, true, {-4779, 0, 0}},
      {"reaches -4781 exactly and wraps to (103,0,0)", {-4779, 12, 4}, true, true, {103, 0, 0}},
      {"passes -4781 and wraps", {-4780, 0, 0}, true, true, {103, 0, 0}},
  };
  lb::Object* strip = showStrip();
  ASSERT_NE(strip, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case sets all of its inputs, so none depends on the one before. The switched-off case
    // also relies on isHadJudge being set since showStrip; otherwise step 1 would show the strip
    // again.
    strip->setActive(c.active);
    strip->setLocalPosition(c.start);
    TimerManager::isBGAllMove = c.move;
    frames(1);
    expectAt(strip, c.want);
  }
}

TEST_F(Strips, StreetTravelsTheWholeWrapDistanceFrameByFrame) {
  lb::Object* strip = showStrip();
  ASSERT_NE(strip, nullptr);
  expectAt(strip, {103, 0, 0});
  TimerManager::isBGAllMove = true;
  // 103 - 2 * 2441 = -4779, the last place before the wrap. One more step reaches -4781 and lands
  // on 103, so a full round takes 2442 frames.
  frames(2441);
  expectAt(strip, {-4779, 0, 0});
  frames(1);
  expectAt(strip, {103, 0, 0});
  frames(1);
  expectAt(strip, {101, 0, 0});
}

TEST_F(Strips, StreetIsShownOnceWhileTheWinFlagStays) {
  lb::Object* strip = showStrip();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->activeSelf());
  EXPECT_TRUE(TimerManager::isHadJudge);
  EXPECT_EQ(timer()->bgAll, strip);

  // Switching the strip off by hand makes a second run of step 1 visible, since that step would
  // switch it on again.
  strip->setActive(false);
  frames(10);
  EXPECT_FALSE(strip->activeSelf()) << "step 1 ran again although isHadJudge stayed set";

  // Clearing this flag alone is enough, because isCanWin is still set from showStrip.
  TimerManager::isHadJudge = false;
  frames(1);
  EXPECT_TRUE(strip->activeSelf());
  EXPECT_TRUE(TimerManager::isHadJudge);
}

TEST_F(Strips, CorridorMoves150UnitsPerSecondAndWraps) {
  lb::Object* hall = at("/Canvas/bgAllGolden");
  ASSERT_NE(hall, nullptr);
  // Request and move flag are set together, so one frame both shows the corridor and moves it: 103
  // - 150 / 30 = 98. The next 30 frames make one second and take off another 150.
  TimerManager::isHadJudgeGold = true;
  TimerManager::isBGGoldMove = true;
  frames(1);
  EXPECT_TRUE(hall->activeSelf());
  EXPECT_FALSE(TimerManager::isHadJudgeGold) << "the request is consumed";
  expectAt(hall, {98, 0, 0}, 1e-3f);
  frames(30);
  expectAt(hall, {98 - 150, 0, 0}, 1e-2f);

  // -4778 - 5 = -4783 lies past -4781, so the corridor wraps. The result is assigned and not added
  // up, which is why no tolerance is needed here.
  hall->setLocalPosition({-4778, 3, 1});
  frames(1);
  expectAt(hall, {103, 0, 0});

  TimerManager::isBGGoldMove = false;
  frames(5);
  expectAt(hall, {103, 0, 0});
}

TEST_F(Strips, SecondCorridorRequestOnlySwitchesItOn) {
  lb::Object* hall = showCorridor();
  ASSERT_NE(hall, nullptr);
  for (const bool wasOn : {true, false}) {
    SCOPED_TRACE(wasOn ? "corridor already shown" : "corridor switched off");
    // The move flag is not set in this test, so a change of x could come just from the request.
    // The distant -500 makes a jump back to the start easy to see.
    hall->setLocalPosition({-500, 0, 0});
    hall->setActive(wasOn);
    TimerManager::isHadJudgeGold = true;
    frames(1);
    EXPECT_TRUE(hall->activeSelf());
    EXPECT_FALSE(TimerManager::isHadJudgeGold);
    expectAt(hall, {-500, 0, 0});
  }
}

class FreeFrameTime : public Strips {
 protected:
  FreeFrameTime() : Strips(false) {}
};

TEST_F(FreeFrameTime, StreetStepIsPerFrameAndCorridorStepPerSecond) {
  struct Case {
    double seconds;
    float corridorStep;
  };
  // 150 units per second give 150 / 30 = 5, 150 / 60 = 2.5 and 150 / 20 = 7.5, while the street is
  // expected at -2 for all three lengths.
  const Case cases[] = {{1.0 / 30, 5.0f}, {1.0 / 60, 2.5f}, {1.0 / 20, 7.5f}};
  lb::Object* strip = showStrip();
  lb::Object* hall = showCorridor();
  ASSERT_TRUE(strip && hall);
  TimerManager::isBGAllMove = true;
  TimerManager::isBGGoldMove = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Both start from 0 again, so the position after the frame is the size of a single step.
    strip->setLocalPosition({0, 0, 0});
    hall->setLocalPosition({0, 0, 0});
    w().runFrame(c.seconds);
    expectAt(strip, {-2, 0, 0});
    expectAt(hall, {-c.corridorStep, 0, 0}, 1e-4f);
  }
}

TEST_F(Strips, SkyKeepsItsOffsetWhileStoppedAndGoesOnFromIt) {
  bgScroll* sky = bgScroll::instance;
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(sky->material, nullptr) << "the scroller has no picture of its own";
  EXPECT_EQ(&sky->material->object(), &sky->object());
  const float speed = sky->speed;
  ASSERT_GT(speed, 0);

  const float before = sky->x;
  // At 30 frames per second this is one second, so x grows by the speed itself.
  frames(30);
  const float running = sky->x;
  EXPECT_NEAR(running - before, speed * 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(sky->material->uvOffset.x, running);
  EXPECT_FLOAT_EQ(sky->material->uvOffset.y, 0);

  sky->stop = true;
  // The stop lasts 1.5 seconds. An offset worked out from the total running time would jump by
  // that much on restart; the last check allows just the 0.5 seconds of the 15 frames that follow.
  frames(45);
  EXPECT_FLOAT_EQ(sky->x, running);
  EXPECT_FLOAT_EQ(sky->material->uvOffset.x, running);

  sky->stop = false;
  frames(15);
  EXPECT_NEAR(sky->x, running + speed * 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(sky->material->uvOffset.x, sky->x);
}

// Tells whether the component is enabled, not whether it is playing. A missing object or component
// counts as off.
bool tweenOn(const lb::Object* o) {
  const auto* t = o ? o->get<lb::TweenComponent>() : nullptr;
  return t && t->enabled();
}

TEST_F(Strips, FirstDoorCoversTheScreenAndRemovesOnlyTheMeetingsPresent) {
  // The space after the underscore belongs to the object's name; a lookup without it would find
  // nothing.
  const std::vector<std::string> meetings = {"UIFight_ Minister", "UIFight_Princess",
                                             "UIFight_YellowWaiter"};
  const std::vector<std::vector<std::string>> cases = {
      {}, {"UIFight_ Minister"}, {"UIFight_Princess", "UIFight_YellowWaiter"}, meetings};
  lb::Object* canvas = at("/Canvas");
  lb::Object* hall = showCorridor();
  ASSERT_TRUE(canvas && hall);
  for (const auto& present : cases) {
    SCOPED_TRACE(::testing::PrintToString(present));
    // Door1Open hid the corridor in the round before, so it has to be shown again. The cover, in
    // contrast, is still on from that round.
    hall->setActive(true);
    for (const auto& name : present) w().createObject(name, canvas);
    // A panel that is not a meeting stays, and lies above the cover until the door opens.
    lb::Object* freak = w().createObject("UIFight_Freak", canvas);
    lb::Object* door1 = at("/Canvas/bgAllGolden/BG/door1Pos");
    ASSERT_NE(door1, nullptr);
    // A rotation other than 0 is needed to prove that Door1Open sets it back.
    door1->rect().rotation = 25;

    callTimer("Door1Open");
    lb::Object* black = at("/Canvas/BlackBG");
    ASSERT_NE(black, nullptr);
    EXPECT_TRUE(black->activeSelf());
    // The last child is drawn on top. UIFight_Freak has just been added behind the cover in the
    // list, so Door1Open must move the cover to the end.
    EXPECT_EQ(canvas->children().back().get(), black) << "the cover is not drawn above all";
    // From the second round on, the cover's tween has already had two frames to change the colour,
    // so finding 0.3 again shows that Door1Open puts it back.
    const lb::Color c = black->get<lb::Image>()->color;
    EXPECT_FLOAT_EQ(c.r, 0.3f);
    EXPECT_FLOAT_EQ(c.g, 0.3f);
    EXPECT_FLOAT_EQ(c.b, 0.3f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    EXPECT_TRUE(tweenOn(black));
    EXPECT_TRUE(black->get<lb::TweenComponent>()->playing());
    EXPECT_FALSE(hall->activeSelf());
    EXPECT_FLOAT_EQ(door1->rect().rotation, 0);

    // The meetings are looked up a frame after the call, which gives their removal time to take
    // effect.
    frames(1);
    for (const auto& name : meetings) EXPECT_EQ(w().find("/Canvas/" + name), nullptr) << name;
    EXPECT_NE(w().find("/Canvas/UIFight_Freak"), nullptr);
    w().destroy(freak);
    frames(1);
  }
}

TEST_F(Strips, SecondDoorLoadsThePalaceAndPutsTheCoverAway) {
  lb::Object* hall = showCorridor();
  ASSERT_NE(hall, nullptr);
  lb::Object* door1 = at("/Canvas/bgAllGolden/BG/door1Pos");
  lb::Object* door2 = at("/Canvas/bgAllGolden/BG/door2Pos");
  lb::Object* black = at("/Canvas/BlackBG");
  ASSERT_TRUE(door1 && door2 && black);
  // Both tweens are switched on first, so that finding them off later is the work of Door2Open.
  door1->get<lb::TweenComponent>()->setEnabled(true);
  door2->get<lb::TweenComponent>()->setEnabled(true);
  door2->rect().rotation = -40;
  callTimer("Door1Open");
  // Three frames are far fewer than the roughly 30 that the first door's tween needs, so no tween
  // end runs a door operation before the direct call.
  frames(3);
  trace.clear();

  callTimer("Door2Open");
  EXPECT_FLOAT_EQ(door2->rect().rotation, 0);
  EXPECT_FALSE(black->activeSelf());
  EXPECT_FLOAT_EQ(black->get<lb::Image>()->color.r, 0.3f);
  EXPECT_FALSE(tweenOn(door1));
  EXPECT_FALSE(tweenOn(door2));
  EXPECT_FALSE(tweenOn(black));

  std::string why;
  // The palace template may be absent from the resources. Either outcome passes, as long as a
  // missing one leaves an error that names it.
  if (w().templates().get("UIPalace", &why)) {
    EXPECT_NE(w().find("/Canvas/UIPalace"), nullptr);
  } else {
    const auto errors = trace.of("error");
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const lb::Json& e) {
      return e["text"].get<std::string>().find("UIPalace") != std::string::npos;
    })) << "a missing palace template is not reported";
  }
  // A first-door tween that was still alive would reach its end in about this time and bring the
  // cover back through Door1Open.
  frames(30);  // the game goes on
  EXPECT_FALSE(black->activeSelf());
}

// The king's door trigger enables both door tweens; their ends run the two door operations.
TEST_F(Strips, DoorTweensOpenTheDoorsOneAfterTheOther) {
  lb::Object* hall = showCorridor();
  ASSERT_NE(hall, nullptr);
  lb::Object* door1 = at("/Canvas/bgAllGolden/BG/door1Pos");
  lb::Object* door2 = at("/Canvas/bgAllGolden/BG/door2Pos");
  lb::Object* black = at("/Canvas/BlackBG");
  ASSERT_TRUE(door1 && door2 && black);
  w().createObject("UIFight_ Minister", at("/Canvas"));
  door1->get<lb::TweenComponent>()->setEnabled(true);
  door2->get<lb::TweenComponent>()->setEnabled(true);

  // -1 means not seen yet. The cover turning on marks the first door and its turning off again
  // marks the second; the loop ends there, or after 90 frames, which is three seconds.
  int firstAt = -1, secondAt = -1;
  float leftOpen = 1;
  float darkest = 1;
  for (int f = 1; f <= 90 && secondAt < 0; ++f) {
    frames(1);
    // The smallest value is kept because the leaf is back at scale 1 once the corridor is shown
    // again, so a reading at the end could miss the swing.
    leftOpen = std::min(leftOpen, door1->rect().localScale.x);
    if (firstAt < 0 && black->activeSelf()) firstAt = f;
    if (firstAt > 0 && black->activeSelf())
      darkest = std::min(darkest, black->get<lb::Image>()->color.r);
    if (firstAt > 0 && !black->activeSelf()) secondAt = f;
  }
  EXPECT_GE(firstAt, 29);
  EXPECT_LE(firstAt, 31);
  // The first door comes at about one second and hides the corridor. The second tween must then
  // run on for some 24 frames on a hidden object to end in this window.
  EXPECT_GE(secondAt, 53) << "the second door did not open after the first";
  EXPECT_LE(secondAt, 56) << "the second door's tween stopped when the corridor was hidden";
  EXPECT_FALSE(hall->activeSelf());
  EXPECT_EQ(w().find("/Canvas/UIFight_ Minister"), nullptr);
  EXPECT_LT(leftOpen, 0.2f) << "the first leaf did not swing open";
  EXPECT_LT(darkest, 0.1f) << "the cover did not darken";

  // The next visit finds the leaves closed again.
  showCorridor();
  EXPECT_FLOAT_EQ(door1->rect().localScale.x, 1);
  EXPECT_FLOAT_EQ(door2->rect().localScale.x, 1);
}

TEST_F(Strips, HiddenDoorTweenStopsWhenItsComponentIsDisabled) {
  lb::Object* hall = showCorridor();
  ASSERT_NE(hall, nullptr);
  lb::Object* door2 = at("/Canvas/bgAllGolden/BG/door2Pos");
  lb::Object* black = at("/Canvas/BlackBG");
  ASSERT_TRUE(door2 && black);
  auto* tween = door2->get<lb::TweenComponent>();
  tween->setEnabled(true);
  // Ten frames shown and five hidden stay well short of the 53 or more that this tween needs, so
  // it is still playing when it is disabled.
  frames(10);
  hall->setActive(false);
  frames(5);
  EXPECT_TRUE(tween->playing()) << "a door tween stops when the corridor is hidden";
  tween->setEnabled(false);
  // Door2Open puts the cover away, so switching it on by hand makes an unwanted run visible. The
  // 90 frames below are more than the tween would have needed to finish.
  black->setActive(true);
  trace.clear();
  frames(90);
  EXPECT_TRUE(black->activeSelf()) << "Door2Open ran from a disabled tween";
  // Without a palace template, Door2Open would leave an error here, so an empty list is a second
  // sign that it did not run.
  EXPECT_TRUE(trace.of("error").empty());
  EXPECT_TRUE(trace.of("panel").empty());
}

}  // namespace
}  // namespace worldtest
