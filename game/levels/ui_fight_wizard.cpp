#include "game/levels/ui_fight_wizard.h"

#include "engine/core/world.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"

LB_REGISTER(UIFight_Wizard, CatchDrawLevel) {
  b.field("frog", &UIFight_Wizard::frog)
      .field("isFail", &UIFight_Wizard::isFail)
      .field("WinTimer", &UIFight_Wizard::WinTimer);
}

namespace {

constexpr NextLevel kClown{"UIFight_Clown"};
constexpr NextLevel kGoodWaiterOrClown{"UIFight_GoodWaiter", Corridor::None, choice::goodWaiterDue,
                                       choice::meetGoodWaiter, &kClown};

// A spell that has played through is past catching: it has already struck.
bool spellCast(const lb::Animator* wizard) {
  return wizard && wizard->isInState("killerAttack") && wizard->normalizedTime() > 1;
}

}  // namespace

UIFight_Wizard::UIFight_Wizard() {
  traits.attackCompletesWithClip = true;
  // The frog scene shows the wizard beside the king, so both stay for it.
  traits.killHidesKiller = false;
  traits.killHidesKing = false;
  traits.killEndEmptiesDungeon = false;
  traits.killEndClearsCanWin = false;
  traits.soldierReachFromHero = false;
  traits.kickWhenDungeonStarts = true;
  traits.hideArmWhileCaught = false;
  soldierGoneHides(true);
  catchRules.earlyCatchLog = nullptr;
  catchRules.fightLoopOnMiss = false;
  catchRules.armDownOnMiss = false;
}

bool UIFight_Wizard::gaugeHiddenAtStart() const {
  return UIStart::isHadDrink;
}

// The laugh ends the run once it has played through; nothing else happens while he laughs.
bool UIFight_Wizard::preSteps() {
  if (!killerIn("Laugh")) return false;
  if (killerTime() > 1) endStory("UIStart", "isCanStory11");
  return true;
}

void UIFight_Wizard::killEndFrame(float t, bool /*old*/) {
  if (t >= 0.3f) {
    levels::setShown(breakAll, false);
    levels::setImage(kingPic, false);
  }
  if (t >= 0.5f) levels::setImage(frog, true);
}

void UIFight_Wizard::killEndDone(bool /*old*/) {
  levels::setImage(killEnd, false);
  UIStart::isStartPlay = true;
  UIStart::isCanPlay = true;
  setKiller(Attack, false);
  if (killerAnimator) killerAnimator->setTrigger("Laugh");
  WinTimer = 0;
  isWin = false;
}

std::string UIFight_Wizard::killEndNext(bool /*old*/) const {
  return "UIStart";
}

// A wizard who never gets to laugh must not hold the player on the frog: after 2 s the story
// goes back to the first assassin level.
bool UIFight_Wizard::afterDrift() {
  if (!isFail) return false;
  WinTimer += world().deltaTime();
  if (WinTimer <= 2) return true;
  UIStart::isCanPlay = true;
  UIStart::isStartPlay = true;
  loadOrMenu("UIFight");
  WinTimer = 0;
  isFail = false;
  world().destroy(&object());
  return true;
}

bool UIFight_Wizard::tapsAccepted() const {
  return !spellCast(killerAnimator);
}

const std::vector<ChoiceRow>& UIFight_Wizard::nextLevels() const {
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::canWin, {kClown, {"UIFight_BadWaiter"}, choice::kWin}},
      {choice::always,
       {{"UIFight_BadWaiter"}, kGoodWaiterOrClown, {"UIFight_Woman"}, {"UIFight_King"}}},
  };
  return rows;
}
