#include "game/world/king_win_controller.h"

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/world.h"
#include "game/world/timer_manager.h"

LB_REGISTER(KingWinController, lb::Component) {
  b.field("isHadJudge", &KingWinController::isHadJudge);
}

namespace {

void enableTweens(lb::Object* o) {
  if (!o) return;
  for (const auto& c : o->components())
    if (auto* t = dynamic_cast<lb::TweenComponent*>(c.get())) t->setEnabled(true);
}

// The king's own walk: the controller on the sensor's object, or on the figure that carries it
// (a level may give the king his door sensor as a child object).
lb::Animator* walkOf(lb::Object& self) {
  for (lb::Object* o = &self; o; o = o->parent())
    if (auto* a = o->get<lb::Animator>()) return a;
  return nullptr;
}

}  // namespace

void KingWinController::onTriggerEnter(lb::Object& other) {
  if (other.tag() != "Door") return;
  if (other.name() == "pos" && isHadJudge) {
    TimerManager::isWin = true;
    isHadJudge = false;
  }
  if (other.name() == "bgAllGolden" && isHadJudge) {
    // A panel that has only just been made has not said yet whether its meeting is under way:
    // its door waits for that, as for a meeting.
    if (TimerManager::isMeetingUnderWay || !started())
      doorWaits_ = true;
    else
      openGoldenDoors();
  }
}

void KingWinController::update() {
  if (doorWaits_ && !TimerManager::isMeetingUnderWay && isHadJudge) openGoldenDoors();
}

void KingWinController::openGoldenDoors() {
  doorWaits_ = false;
  enableTweens(world().find("/Canvas/bgAllGolden/BG/door1Pos"));
  enableTweens(world().find("/Canvas/bgAllGolden/BG/door2Pos"));
  if (lb::Animator* walk = walkOf(object())) walk->setEnabled(false);
  isHadJudge = false;
  TimerManager::isBGGoldMove = false;
}
