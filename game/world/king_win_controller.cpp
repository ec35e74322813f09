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

}  // namespace

void KingWinController::onTriggerEnter(lb::Object& other) {
  if (other.tag() != "Door") return;
  if (other.name() == "pos" && isHadJudge) {
    TimerManager::isWin = true;
    isHadJudge = false;
  }
  if (other.name() == "bgAllGolden" && isHadJudge) {
    enableTweens(world().find("/Canvas/bgAllGolden/BG/door1Pos"));
    enableTweens(world().find("/Canvas/bgAllGolden/BG/door2Pos"));
    if (auto* a = object().get<lb::Animator>()) a->setEnabled(false);
    isHadJudge = false;
    TimerManager::isBGGoldMove = false;
  }
}
