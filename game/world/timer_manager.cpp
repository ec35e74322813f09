/*
 * Turns static flags, which other game code raises, into moving backdrops and the passage to the
 * palace. Every frame update looks at the flags, shows the backdrop asked for and scrolls it while
 * its move flag is on. The door hooks are called by name: Door1Open covers the canvas in dark grey
 * and removes the fight panels, then Door2Open loads the palace and takes the cover away. The
 * flags are static, so they outlive any one component until they are reset.
 */
#include "game/world/timer_manager.h"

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
bool TimerManager::isCanStory1 = false, TimerManager::isCanStory2 = false,
     TimerManager::isCanStory3 = false, TimerManager::isCanStory4 = false,
     TimerManager::isCanStory5 = false, TimerManager::isCanStory6 = false,
     TimerManager::isCanStory7 = false, TimerManager::isCanStory8 = false,
     TimerManager::isCanStory9 = false, TimerManager::isCanStory10 = false,
     TimerManager::isCanStory11 = false, TimerManager::isCanStory12 = false,
     TimerManager::isCanStory13 = false, TimerManager::isCanStory14 = false;

bool& TimerManager::isCanStory(int n) {
  static bool* const flags[] = {&isCanStory1,  &isCanStory2,  &isCanStory3,  &isCanStory4,
                                &isCanStory5,  &isCanStory6,  &isCanStory7,  &isCanStory8,
                                &isCanStory9,  &isCanStory10, &isCanStory11, &isCanStory12,
                                &isCanStory13, &isCanStory14};
  // Stands in for numbers outside 1 to 14. It is set to false on each such call, so a value
  // written through an earlier reference is not read back.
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
  // Goes through isCanStory(n), so a new story flag needs this bound, the table and the range
  // check there raised together.
  for (int n = 1; n <= 14; ++n)
    s.add("TimerManager", "isCanStory" + std::to_string(n), &isCanStory(n));
}

namespace {
// Both backdrops share this run of 4884 units, from 103 down to -4781. BGAll covers it in 2442
// frames at 2 units each, the golden one in about 32.6 seconds at 150 units a second.
constexpr float kWrapAt = -4781.0f;
const lb::Vec3 kWrapTo{103, 0, 0};

lb::Object* canvasChild(lb::World& w, const char* name) {
  lb::Object* canvas = w.find("/Canvas");
  return canvas ? canvas->findChild(name) : nullptr;
}
}  // namespace

void TimerManager::update() {
  lb::World& w = world();
  // isHadJudge works as a latch: the backdrop is looked up and shown once, and not again until
  // something clears the flag.
  if (isCanWin && !isHadJudge) {
    bgAll = canvasChild(w, "BGAll");
    if (bgAll) bgAll->setActive(true);
    isHadJudge = true;
  }
  if (bgAll && bgAll->activeInHierarchy() && isBGAllMove) {
    lb::Vec3 p = bgAll->localPosition();
    // The step is per frame, not per second: at the 30 frames a second that Loading asks for, it
    // makes 60 units a second.
    p.x -= 2;
    bgAll->setLocalPosition(p);
    // The wrap sets a fixed position, so the overshoot is dropped, and y and z become 0 as well.
    if (p.x <= kWrapAt) bgAll->setLocalPosition(kWrapTo);
  }
  // Here the flag is the request itself and is cleared once served, so raising it again shows the
  // golden backdrop again.
  if (isHadJudgeGold) {
    bgAllGolden = canvasChild(w, "bgAllGolden");
    if (bgAllGolden) bgAllGolden->setActive(true);
    isHadJudgeGold = false;
  }
  if (bgAllGolden && bgAllGolden->activeInHierarchy() && isBGGoldMove) {
    lb::Vec3 p = bgAllGolden->localPosition();
    p.x -= 150 * w.deltaTime();
    bgAllGolden->setLocalPosition(p);
    if (p.x <= kWrapAt) bgAllGolden->setLocalPosition(kWrapTo);
  }
}

namespace {
// Accepts null, so the door hooks can pass objects that were not found or assigned.
void enableTween(lb::Object* o, bool on) {
  if (!o) return;
  if (auto* t = o->get<lb::TweenComponent>()) t->setEnabled(on);
}
}  // namespace

void TimerManager::Door1Open() {
  lb::World& w = world();
  if (blackBG) blackBG->setActive(true);
  if (door1Pos) door1Pos->rect().rotation = 0;
  // Hiding the corridor also ends its scrolling, since update moves it only while it is active in
  // the hierarchy.
  if (lb::Object* golden = w.find("/Canvas/bgAllGolden")) golden->setActive(false);
  if (lb::Object* black = canvasChild(w, "BlackBG")) {
    // The colour is set before the object is switched on, so it never shows with an earlier tint.
    if (auto* img = black->get<lb::Image>()) img->color = {0.3f, 0.3f, 0.3f, 1};
    // Attached to the canvas root again it becomes the last child, drawn above every panel.
    black->setParent(w.find("/Canvas"));
    black->setActive(true);
    enableTween(black, true);
  }
  // The blank in "UIFight_ Minister" is part of the path and must match the object's name. Panels
  // that aren't there are skipped.
  for (const char* path :
       {"/Canvas/UIFight_ Minister", "/Canvas/UIFight_Princess", "/Canvas/UIFight_YellowWaiter"})
    if (lb::Object* o = w.find(path)) w.destroy(o);
}

void TimerManager::Door2Open() {
  lb::World& w = world();
  if (door2Pos) door2Pos->rect().rotation = 0;
  // The palace is loaded before the cover is hidden, so it is already in place when the dark
  // picture goes.
  Prefabs::LoadUI("UIPalace");
  lb::Object* black = canvasChild(w, "BlackBG");
  if (black) {
    if (auto* img = black->get<lb::Image>()) img->color = {0.3f, 0.3f, 0.3f, 1};
    black->setActive(false);
  }
  // Stops the door and cover tweens, which would otherwise stay enabled after the passage is over.
  enableTween(door1Pos, false);
  enableTween(door2Pos, false);
  enableTween(black, false);
  if (blackBG) blackBG->setActive(false);
}
