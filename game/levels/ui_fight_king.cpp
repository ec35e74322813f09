/*
 * Runs one level on top of the shared catch-draw base: the constructor sets the base's switches,
 * and the overrides decide when the attack may start, whether the draw is held back and which
 * panel follows. preSteps looks for three special cases in order: a walk-in that has played
 * through, the shared win flag, and an old king whose gauge is empty. The win flag lives in
 * TimerManager, and a kill clears it.
 */
#include "game/levels/ui_fight_king.h"

#include "engine/core/world.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"

LB_REGISTER(UIFight_king, CatchDrawLevel) {
  b.field("WalkIn", &UIFight_king::WalkIn);
  GuardLevel::registerOldKingKillEnd(b);
  GuardLevel::registerSingleKing(b);
  GuardLevel::registerRedPic(b);
  CatchDrawLevel::registerMusicIcons(b);
}

UIFight_king::UIFight_king() : WalkIn(lb::animatorHash("WalkIn")) {
  traits.tipItem = &SendToAndroid::SettingScene;
  traits.sendsFailItemAtKill = false;
  traits.oldKillEndAt = 0.5f;
  traits.killEndOldState = "yellowKillEnd";
  traits.killEndSetsWorldMove = true;
  traits.soldierReachFromHero = false;
  traits.kickWhenDungeonStarts = true;
  traits.captureEndSetsWorldMove = false;
}

void UIFight_king::startExtras() {
  // In the old king's panel this flag makes drawSuppressed answer true; it is set before the
  // base's own start step runs.
  if (isOld()) isLimitAttack = true;
  CatchDrawLevel::startExtras();
}

bool UIFight_king::preSteps() {
  if (kingAnimator && kingAnimator->isInState("kingWalkingIn") &&
      kingAnimator->normalizedTime() > 1 && !object().destroyed()) {
    loadOrMenu("UIGameWin");
    world().destroy(&object());
  }
  // This branch returns while the flag is set, so the check for the finished walk-in has to stand
  // above it, or the win screen would not load.
  if (TimerManager::isWin) {
    walkInToWin();
    return true;
  }
  if (isOld() && fill() <= 0 && !UIStart::isHadDrink && isArrival && !levels::isShown(killerStand))
    // The king dies of age without ending the line of captures: the skeletons stay.
    return oldAgeStep({"singleking", "singleOldKingDie", "kingOldDie", "kingOldDie",
                       "UIFight_YellowKingOld", false});
  return false;
}

// The king has reached the door: the world stops, the intruder stands where he is, and the
// king walks in; the win screen follows once his walk-in has played.
void UIFight_king::walkInToWin() {
  TimerManager::isBGAllMove = false;
  if (auto* sound = AudioSourceManager::instance) sound->FightStop();
  if (bgScroll::instance) bgScroll::instance->stop = true;
  if (killerAnimator) killerAnimator->setEnabled(false);
  setKing(Walk, false);
  levels::setShown(killerStand, false);
  levels::setImage(killerPic, true);
  levels::setShown(kinglookBack, false);
  setKingShown(true);
  setControlHints(false);
  showTips(false);
  setKing(WalkIn, true);
}

std::string UIFight_king::killEndNext(bool old) const {
  return old ? "UIFight_YellowKingOldHammer" : "UIFight_YellowKing";
}

const std::vector<ChoiceRow>& UIFight_king::nextLevels() const {
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::always,
       {{"UIFight_BadWaiter"}, choice::kGoodWaiterOrWizard, {"UIFight_Woman"}, {"UIFight_Clown"}}},
  };
  return rows;
}

// With a gauge of 0.09 the old king is no longer attacked; at exactly 0.1 the base's answer still
// decides.
bool UIFight_king::attackWaits() const {
  // An old king near his end is left to die alone.
  return CatchDrawLevel::attackWaits() && !(isOld() && fill() < 0.1f);
}

// Withdraws a win already flagged, so that preSteps does not start the walk-in for a killed king.
void UIFight_king::onKill() {
  TimerManager::isWin = false;
}

bool UIFight_king::drawSuppressed() const {
  return isLimitAttack || TimerManager::isCanWin;
}
