/*
 * Scrolls the world strip and the golden corridor across the canvas and carries out the change
 * from corridor to palace. The static flags are the input: update() reads them every frame, and
 * some serve as one-time requests that it marks as done. The corridor stops short of showing its
 * doors while a meeting runs. Door1Open hides the corridor and removes the meeting panels;
 * Door2Open loads the palace and turns off the tweens of the doors and the black cover.
 */
#include "game/world/timer_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/tween.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"
#include "game/startup/prefabs.h"

bool TimerManager::isCanWin = false;
bool TimerManager::isWin = false;
bool TimerManager::isBGAllMove = false;
bool TimerManager::isHadJudge = false;
float TimerManager::fillAmount = 1.0f;
bool TimerManager::isHadJudgeGold = false;
bool TimerManager::isBGGoldMove = false;
bool TimerManager::isOnce = true;
int TimerManager::stopGameCount = 0;
bool TimerManager::isHadMeetingGoodWaiter = false;
bool TimerManager::isMeetingUnderWay = false;
bool TimerManager::isCanStory1 = false, TimerManager::isCanStory2 = false,
     TimerManager::isCanStory3 = false, TimerManager::isCanStory4 = false,
     TimerManager::isCanStory5 = false, TimerManager::isCanStory6 = false,
     TimerManager::isCanStory7 = false, TimerManager::isCanStory8 = false,
     TimerManager::isCanStory9 = false, TimerManager::isCanStory10 = false,
     TimerManager::isCanStory11 = false, TimerManager::isCanStory12 = false,
     TimerManager::isCanStory13 = false, TimerManager::isCanStory14 = false;

// Gives a reference to the flag itself, so it can be set and registerStatics can take its address.
// A number outside 1 to 14 gets a spare flag, put back to false on each such call.
bool& TimerManager::isCanStory(int n) {
  static bool* const flags[] = {&isCanStory1,  &isCanStory2,  &isCanStory3,  &isCanStory4,
                                &isCanStory5,  &isCanStory6,  &isCanStory7,  &isCanStory8,
                                &isCanStory9,  &isCanStory10, &isCanStory11, &isCanStory12,
                                &isCanStory13, &isCanStory14};
  static bool none = false;
  if (n < 1 || n > 14) return none = false;
  return *flags[n - 1];
}

LB_REGISTER(TimerManager, lb::Component) {
  b.field("bgAll", &TimerManager::bgAll)
      .field("bgAllGolden", &TimerManager::bgAllGolden)
      .field("door1Pos", &TimerManager::door1Pos)
      .field("door2Pos", &TimerManager::door2Pos)
      .field("blackBG", &TimerManager::blackBG)
      .op("Door1Open", &TimerManager::Door1Open)
      .op("Door2Open", &TimerManager::Door2Open);
}

void TimerManager::registerStatics() {
  auto& s = lb::Statics::get();
  s.add("TimerManager", "isCanWin", &isCanWin);
  s.add("TimerManager", "isWin", &isWin);
  s.add("TimerManager", "isBGAllMove", &isBGAllMove);
  s.add("TimerManager", "isHadJudge", &isHadJudge);
  s.add("TimerManager", "fillAmount", &fillAmount);
  s.add("TimerManager", "isHadJudgeGold", &isHadJudgeGold);
  s.add("TimerManager", "isBGGoldMove", &isBGGoldMove);
  s.add("TimerManager", "isOnce", &isOnce);
  s.add("TimerManager", "stopGameCount", &stopGameCount);
  s.add("TimerManager", "isHadMeetingGoodWaiter", &isHadMeetingGoodWaiter);
  s.add("TimerManager", "isMeetingUnderWay", &isMeetingUnderWay);
  for (int n = 1; n <= 14; ++n)
    s.add("TimerManager", "isCanStory" + std::to_string(n), &isCanStory(n));
}

namespace {
constexpr float kWrapAt = -4781.0f;
const lb::Vec3 kWrapTo{103, 0, 0};

lb::Object* canvasChild(lb::World& w, const char* name) {
  lb::Object* canvas = w.find("/Canvas");
  return canvas ? canvas->findChild(name) : nullptr;
}

// Where an object's rectangle begins and ends across the screen, in world units.
struct Span {
  float x0, x1;
};

// All four corners are mapped, since under a rotation any of them may be the leftmost or
// rightmost. With pivot 0.5 and width 200 the local corners lie at x -100 and 100.
Span spanOf(const lb::Object& o) {
  const lb::Vec2 s = o.size();
  const lb::Vec2 pv = o.rect().pivot;
  const lb::Affine m = o.localToWorld();
  const float x0 = -pv.x * s.x, y0 = -pv.y * s.y;
  Span span{INFINITY, -INFINITY};
  for (const lb::Vec2 corner : {lb::Vec2{x0, y0}, lb::Vec2{x0 + s.x, y0}, lb::Vec2{x0, y0 + s.y},
                                lb::Vec2{x0 + s.x, y0 + s.y}}) {
    const float x = m.apply(corner).x;
    span.x0 = std::min(span.x0, x);
    span.x1 = std::max(span.x1, x);
  }
  return span;
}
}  // namespace

void TimerManager::update() {
  lb::World& w = world();
  // isCanWin may stay set; isHadJudge makes this run once, until something clears it. It is set
  // even when no BGAll is found, so the search is not repeated.
  if (isCanWin && !isHadJudge) {
    bgAll = canvasChild(w, "BGAll");
    if (bgAll) bgAll->setActive(true);
    isHadJudge = true;
  }
  if (bgAll && bgAll->activeInHierarchy() && isBGAllMove) {
    lb::Vec3 p = bgAll->localPosition();
    p.x -= 2;
    bgAll->setLocalPosition(p);
    if (p.x <= kWrapAt) bgAll->setLocalPosition(kWrapTo);
  }
  // A one-time request: it is cleared here whether or not the corridor was found, and must be
  // raised again for another try.
  if (isHadJudgeGold) {
    bgAllGolden = canvasChild(w, "bgAllGolden");
    if (bgAllGolden) bgAllGolden->setActive(true);
    isHadJudgeGold = false;
  }
  if (bgAllGolden && bgAllGolden->activeInHierarchy() && isBGGoldMove) {
    lb::Vec3 p = bgAllGolden->localPosition();
    p.x -= 150 * w.deltaTime();
    // The step is tested before it is taken. While the door must wait the position is not written,
    // so the corridor stands still and moves on once the meeting is over.
    if (!doorMustWait(p.x)) {
      bgAllGolden->setLocalPosition(p);
      if (p.x <= kWrapAt) bgAllGolden->setLocalPosition(kWrapTo);
    }
  }
}

// Relies on bgAllGolden being set, which update() has checked. Unless both doors are set there is
// nothing to hold back.
bool TimerManager::doorMustWait(float x) const {
  if (!isMeetingUnderWay || !door1Pos || !door2Pos) return false;
  const lb::Object* canvas = bgAllGolden->parent();
  if (!canvas) return false;
  // The doors as they would stand with the corridor at x, against the edges of the screen.
  const float shift = (x - bgAllGolden->localPosition().x) * canvas->localToWorld().a;
  const Span screen = spanOf(*canvas);
  const float left = spanOf(*door1Pos).x0 + shift, right = spanOf(*door2Pos).x1 + shift;
  // Plain interval overlap, with touching edges not counted: on a screen from 0 to 720, a left
  // door edge at 720 is still out of view and one at 719 is in view.
  return left < screen.x1 && right > screen.x0;
}

namespace {
void enableTween(lb::Object* o, bool on) {
  if (!o) return;
  if (auto* t = o->get<lb::TweenComponent>()) t->setEnabled(on);
}
}  // namespace

void TimerManager::Door1Open() {
  lb::World& w = world();
  if (blackBG) blackBG->setActive(true);
  if (door1Pos) door1Pos->rect().rotation = 0;
  // The corridor is only hidden, not destroyed, so update() can switch it on again for a later
  // request.
  if (lb::Object* golden = w.find("/Canvas/bgAllGolden")) golden->setActive(false);
  if (lb::Object* black = canvasChild(w, "BlackBG")) {
    if (auto* img = black->get<lb::Image>()) img->color = {0.3f, 0.3f, 0.3f, 1};
    // Attached to the canvas root again it becomes the last child, drawn above every panel.
    black->setParent(w.find("/Canvas"));
    black->setActive(true);
    enableTween(black, true);
  }
  for (const char* path :
       {"/Canvas/UIFight_ Minister", "/Canvas/UIFight_Princess", "/Canvas/UIFight_YellowWaiter"})
    if (lb::Object* o = w.find(path)) {
      // Never expected: the doors wait for a meeting to be over. Said, so that it is seen.
      if (isMeetingUnderWay) w.log(kMeetingCutShort + o->name());
      w.destroy(o);
    }
}

void TimerManager::Door2Open() {
  lb::World& w = world();
  if (door2Pos) door2Pos->rect().rotation = 0;
  Prefabs::LoadUI("UIPalace");
  lb::Object* black = canvasChild(w, "BlackBG");
  if (black) {
    if (auto* img = black->get<lb::Image>()) img->color = {0.3f, 0.3f, 0.3f, 1};
    black->setActive(false);
  }
  // KingWinController::openGoldenDoors enables the doors' tweens again for the next opening.
  enableTween(door1Pos, false);
  enableTween(door2Pos, false);
  enableTween(black, false);
  if (blackBG) blackBG->setActive(false);
}
