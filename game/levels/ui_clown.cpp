/*
 * Adapts the catch-draw level to the clown through settings in the constructor, overridden hooks
 * and a table of following panels. Two endings lead to "UIWC": the kill-end animation, and in the
 * old king's panel a death of age that preSteps() runs ahead of the normal frame. Both reopen play
 * through the UIStart flags, clear isWin and call endStory(), each with its own story flag.
 */
#include "game/levels/ui_clown.h"

#include "engine/core/world.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"

LB_REGISTER(UIClown, CatchDrawLevel) {
  b.field("crown", &UIClown::crown);
  GuardLevel::registerOldKingKillEnd(b);
  // The cast is needed because a pointer to an inherited member has the base class's type, not
  // UIClown's.
  b.field("isHadPlaySingleKing", static_cast<bool UIClown::*>(&GuardLevel::isHadPlaySingleKing));
}

namespace {

constexpr NextLevel kWoman{"UIFight_Woman"};
// Holds the address of kWoman in a constant expression, so kWoman must keep static storage.
constexpr NextLevel kGoodWaiterOrWoman{"UIFight_GoodWaiter", Corridor::None, choice::goodWaiterDue,
                                       choice::meetGoodWaiter, &kWoman};

}  // namespace

UIClown::UIClown() {
  traits.oldKillEndAt = 0.5f;
  traits.killEndOldState = "yellowKillEnd";
  traits.killEndEmptiesDungeon = false;
  traits.killEndClearsCanWin = false;
  traits.soldierSpeed = 800.5f;
  traits.soldierReachFromHero = false;
  traits.hideArmWhileCaught = false;
  catchRules.earlyCatchLog = nullptr;
  catchRules.fightLoopOnMiss = false;
  catchRules.armDownOnMiss = false;
}

// A king already weak when the clown comes cannot catch him at all.
void UIClown::afterStart() {
  // drawSuppressed() returns this flag, so a fill of 0.25 at the start suppresses the draw and
  // 0.35 does not.
  if (fill() < 0.3f) isLimitAttack = true;
}

bool UIClown::attackWaits() const {
  // The old king's clown stands waiting for ever once the king has little life left.
  return CatchDrawLevel::attackWaits() && !(isOld() && fill() < 0.1f);
}

bool UIClown::preSteps() {
  // Comes before the death test, whose early return would otherwise leave the crown hanging once
  // oldAgeDeath() has shown it.
  if (levels::isShown(crown)) moveBy(crown, {45, 45, 0});
  if (isOld() && fill() <= 0 && !UIStart::isHadDrink && isArrival) {
    oldAgeDeath();
    return true;
  }
  return false;
}

// Called again on each frame the condition holds, so its steps must bear repeating: a flag guards
// beginOldAge(), and the cleared killerStand is not destroyed twice.
void UIClown::oldAgeDeath() {
  if (!isHadPlaySingleKing) beginOldAge();
  levels::setImage(killerPic, false);
  // The clown takes the stage alone: his stand pose goes for good, and nothing reaches it
  // through the old reference afterwards.
  if (killerStand) {
    world().destroy(killerStand);
    killerStand = nullptr;
  }
  levels::setShown(kinglookBack, false);
  lb::Object* scene = object().findChild("kingOldDieClown");
  if (!scene) return;
  scene->setActive(true);
  auto* animator = scene->get<lb::Animator>();
  if (!animator || !animator->isInState("KingOldDieClownEnd")) return;
  const float t = animator->normalizedTime();
  // The crown appears at 0.96 so that it can fly a little before t passes 1 and the story ends.
  if (t > 0.96f) showCrown();
  if (t > 1) {
    UIStart::isStartPlay = true;
    UIStart::isCanPlay = true;
    if (auto* sound = AudioSourceManager::instance) sound->Stop();
    isWin = false;
    endStory("UIWC", "isCanStory5");
  }
}

void UIClown::showCrown() {
  levels::setShown(crown, true);
}

void UIClown::killEndFrame(float t, bool /*old*/) {
  if (t >= 0.82f) showCrown();
}

void UIClown::killEndDone(bool old) {
  UIStart::isStartPlay = true;
  UIStart::isCanPlay = true;
  isWin = false;
  endStory(killEndNext(old), "isCanStory4");
}

std::string UIClown::killEndNext(bool /*old*/) const {
  return "UIWC";
}

const std::vector<ChoiceRow>& UIClown::nextLevels() const {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::canWin, {choice::kWizard, {"UIFight_BadWaiter"}, choice::kWin, choice::kWin}},
      {choice::always,
       {{"UIFight_BadWaiter"}, kGoodWaiterOrWoman, {"UIFight_Woman"}, {"UIFight_King"}}},
  };
  return rows;
}
