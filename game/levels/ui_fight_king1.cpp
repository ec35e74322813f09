#include "game/levels/ui_fight_king1.h"

#include "engine/core/world.h"
#include "game/menu/ui_start.h"
#include "game/world/bg_scroll.h"

LB_REGISTER(UIFight_king1, CatchDrawLevel) {
  GuardLevel::registerOldKingKillEnd(b);
  GuardLevel::registerRedPic(b);
  CatchDrawLevel::registerMusicIcons(b);
}

UIFight_king1::UIFight_king1() {
  traits.sendsFailItemAtKill = false;
  traits.oldKillEndAt = 0.5f;
  traits.killEndOldState = "yellowKillEnd";
  traits.killEndClearsCanWin = false;
  traits.soldierReachFromHero = false;
  traits.kickWhenDungeonStarts = true;
  traits.captureEndSetsWorldMove = false;
  catchRules.earlyCatchLog = "国王看到了";
  soldierGoneHides(true);
}

bool UIFight_king1::preSteps() {
  // No panel of that name carries this level (the old king's panel is the king level's), so
  // this never runs; should it, the old king dies alone and the story goes on, as it does
  // there, instead of the level standing still for good.
  if (fill() <= 0 && !UIStart::isHadDrink && isPanel("UIFight_YellowOld")) {
    if (!isHadLoggedOldAge_) {
      if (bgScroll::instance) bgScroll::instance->stop = true;
      if (killerAnimator) killerAnimator->setEnabled(false);
      if (kingAnimator) kingAnimator->setEnabled(false);
      world().log("国王孤独终老");
      isHadLoggedOldAge_ = true;
    }
    return oldAgeStep(
        {"singleking", "singleOldKingDie", "kingOldDie", "kingOldDie", "UIFight_YellowKingOld"});
  }
  return false;
}

std::string UIFight_king1::killEndNext(bool old) const {
  return old ? "UIFight_YellowKingOldHammer" : "UIFight_YellowKing";
}

const std::vector<ChoiceRow>& UIFight_king1::nextLevels() const {
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::always, {{"UIFight_BadWaiter"}, choice::kGoodWaiterOrWizard, {"UIFight_Woman"}}},
  };
  return rows;
}
