/*
 * Runs a guard fight as a set of flags stepped once per frame. After start has set up the panel
 * and the life gauge, update goes through aging, the two endings, the walk-in, the attack and the
 * player's tap, and a stage that takes over the frame returns before the later ones. Both endings
 * load another panel and destroy this object. CatchDrawLevel replaces the tap and attack rules so
 * that a look back can miss and the fight resumes. Statics of TimerManager and UIStart and the
 * SurplusLife preference carry state beyond a single panel.
 */
#include "game/levels/guard_level.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"

using namespace levels;

LB_REGISTER_ABSTRACT(GuardLevel, FightLevel) {
  b.field("loadGray", &GuardLevel::loadGray)
      .field("kinglookBack", &GuardLevel::kinglookBack)
      .field("controlText_cn", &GuardLevel::controlText_cn)
      .field("controlText_en", &GuardLevel::controlText_en)
      .field("BreakAll", &GuardLevel::BreakAll)
      .field("BreakAllBack", &GuardLevel::BreakAllBack)
      .field("breakAll", &GuardLevel::breakAll)
      .field("hair", &GuardLevel::hair)
      .field("hairBack", &GuardLevel::hairBack)
      .field("eyebrow", &GuardLevel::eyebrow)
      .field("eyebrowBack", &GuardLevel::eyebrowBack)
      .field("skeletonAll", &GuardLevel::skeletonAll)
      .field("hehe", &GuardLevel::hehe)
      .field("isKillerAttack", &GuardLevel::isKillerAttack)
      .field("isHadRandom", &GuardLevel::isHadRandom)
      .field("randomNum", &GuardLevel::randomNum)
      .field("isGameFail", &GuardLevel::isGameFail)
      .field("isFindKiller", &GuardLevel::isFindKiller)
      .field("isHitMuisc", &GuardLevel::isHitMuisc)
      .field("sumAge", &GuardLevel::sumAge)
      .field("isArrival", &GuardLevel::isArrival)
      .field("isLimitPosition", &GuardLevel::isLimitPosition)
      .field("Walk", &GuardLevel::Walk)
      .field("Attack", &GuardLevel::Attack)
      .field("BeFinded", &GuardLevel::BeFinded)
      .field("Back", &GuardLevel::Back)
      .op("SkeletonCount", &GuardLevel::SkeletonCount);
}

LB_REGISTER_ABSTRACT(CatchDrawLevel, GuardLevel) {
  b.field("killerStand", &CatchDrawLevel::killerStand)
      .field("isMusicMove", &CatchDrawLevel::isMusicMove)
      .field("isCanAttack", &CatchDrawLevel::isCanAttack)
      .field("isShouldGo", &CatchDrawLevel::isShouldGo)
      .field("isShouldGoTimer", &CatchDrawLevel::isShouldGoTimer)
      .field("isLetGo", &CatchDrawLevel::isLetGo)
      .field("isLimitAttack", &CatchDrawLevel::isLimitAttack);
}

namespace {

void setColor(lb::Image* image, lb::Color c) {
  if (image) image->color = c;
}

}  // namespace

// ---- next-level choice ---------------------------------------------------------------------

namespace choice {

// The gauge is compared in single precision: 14/70 is exactly 0.2 there and 21/70 exactly 0.3,
// so those gauges fall to the general rows.
bool meetingRange(const ChoiceContext& c) {
  return c.fill < 0.3f && c.fill > 0.2f && !c.drink;
}

bool oldRange(const ChoiceContext& c) {
  return c.fill < 0.2f && !c.drink;
}

bool always(const ChoiceContext&) {
  return true;
}

bool canWin(const ChoiceContext&) {
  return TimerManager::isCanWin;
}

// Works as a pair with meetGoodWaiter: once that effect has set the flag this condition fails, so
// the meeting is not offered again while the flag stands.
bool goodWaiterDue(const ChoiceContext& c) {
  return c.fill < 0.5f && !TimerManager::isHadMeetingGoodWaiter;
}

void meetGoodWaiter() {
  TimerManager::isHadMeetingGoodWaiter = true;
}

void startGoldenCorridor() {
  TimerManager::isHadJudgeGold = true;
  TimerManager::isBGGoldMove = true;
}

void leaveWinToChance() {
  TimerManager::isHadJudge = false;
}

const ChoiceRow& meetingRow() {
  static const ChoiceRow row{meetingRange,
                             {{"UIFight_Princess", Corridor::Draw},
                              {"UIFight_ Minister", Corridor::Start},
                              {"UIFight_YellowWaiter", Corridor::Draw}}};
  return row;
}

const ChoiceRow& oldKingRow() {
  static const ChoiceRow row{
      oldRange, {{"UIFight_YellowOld"}, {"UIFight_ClownOld"}, {"UIFight_BadWaiterOld"}}};
  return row;
}

}  // namespace choice

// The first row that has entries and whose condition holds decides, so the order of the rows is
// their priority. An empty string comes back when no row fits or the chosen entry names no panel.
std::string GuardLevel::runChoice(const std::vector<ChoiceRow>& rows) {
  const ChoiceContext context{fill(), UIStart::isHadDrink, panelName()};
  for (const ChoiceRow& row : rows) {
    if (!row.when(context) || row.byDraw.empty()) continue;
    const int n = static_cast<int>(row.byDraw.size());
    // A row with a single entry takes no random number. Otherwise the index relies on range
    // leaving out its upper bound, so three entries give 0, 1 or 2.
    const NextLevel* way = &row.byDraw[n == 1 ? 0 : world().random().range(0, n)];
    while (way->onlyIf && !way->onlyIf(context) && way->otherwise) way = way->otherwise;
    // Only the entry finally settled on has its effect run; entries passed over through otherwise
    // leave no trace.
    if (way->effect) way->effect();
    // Start opens the golden corridor every time, Draw only when a second draw from 0 to 2 gives
    // 2, one time in three. Only the drawn case also clears isOnce.
    if (way->corridor == Corridor::Start) {
      choice::startGoldenCorridor();
    } else if (way->corridor == Corridor::Draw && world().random().range(0, 3) == 2) {
      choice::startGoldenCorridor();
      TimerManager::isOnce = false;
    }
    return way->panel ? way->panel : "";
  }
  return "";
}

// ---- the core ------------------------------------------------------------------------------

GuardLevel::GuardLevel()
    : Walk(lb::animatorHash("Walk")),
      Attack(lb::animatorHash("Attack")),
      BeFinded(lb::animatorHash("BeFinded")),
      Back(lb::animatorHash("Back")) {
  speed = 0.5f;
  successTimer = 4;
}

// Without an animator the killer is in no state at all, so steps that wait for one of his clips do
// not fire.
bool GuardLevel::killerIn(const char* state) const {
  return killerAnimator && killerAnimator->isInState(state);
}

float GuardLevel::killerTime() const {
  return killerAnimator ? killerAnimator->normalizedTime() : 0;
}

void GuardLevel::setKiller(int param, bool value) {
  if (killerAnimator) killerAnimator->setBool(param, value);
}

void GuardLevel::setKing(int param, bool value) {
  if (kingAnimator) kingAnimator->setBool(param, value);
}

float GuardLevel::fill() const {
  return loadRed ? loadRed->fillAmount : 0;
}

void GuardLevel::setFill(float value) {
  // A value that is not finite empties the gauge, plus infinity included. The test is needed
  // because clamp alone would hand NaN straight through.
  if (loadRed) loadRed->fillAmount = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

void GuardLevel::setKingShown(bool shown) {
  setImage(kingPic, shown);
  if (overlayFollowsKing()) setShown(breakAll, shown);
}

void GuardLevel::showTips(bool shown) {
  if (shown) {
    showForLanguage(ScreenTip, ScreenTip_en, true);
    setShown(chinese() ? ScreenTip_en : ScreenTip, false);
  } else {
    setShown(ScreenTip, false);
    setShown(ScreenTip_en, false);
  }
}

void GuardLevel::setControlHints(bool enabled) {
  setImage(controlText_cn, enabled);
  setImage(controlText_en, enabled);
}

void GuardLevel::turnArm(float towards, float step) {
  if (!shoulder) return;
  shoulder->setActive(true);
  // The step is given per call and not scaled by the frame time, so the speed of the swing follows
  // the frame rate.
  shoulder->rect().rotation = turnTowards(shoulder->rect().rotation, towards, step);
}

void GuardLevel::sendItem(const int SendToAndroid::*code) {
  SendToAndroid& bridge = SendToAndroid::Instance();
  bridge.SendToAndroidWithItemInfo(bridge.*code);
}

void GuardLevel::endRun(const std::string& next) {
  spendLife();
  // The hearts are read after spendLife, so a run that has just used up its last one goes to
  // UIStart and next is ignored.
  loadOrMenu(storedHearts() > 0 ? next : "UIStart");
  world().destroy(&object());
}

void GuardLevel::endStory(const std::string& screen, const char* storyKey) {
  // Unlike endRun this does not look at the hearts: the story screen is loaded however many are
  // left.
  loadOrMenu(screen);
  world().prefs().setInt(storyKey, 1);
  spendLife();
  world().destroy(&object());
}

void GuardLevel::SkeletonCount() {
  // With a skeleton count of 2 the first two entries are shown and the rest hidden; a count beyond
  // the list shows them all.
  for (std::size_t i = 0; i < skeletonAll.size(); ++i)
    setShown(skeletonAll[i], static_cast<int>(i) < UIStart::skeleton);
}

bool GuardLevel::gaugeHiddenAtStart() const {
  // After any drink the king no longer ages, and no guard level shows his gauge again.
  return !UIStart::isHaveLoadRed || UIStart::isHadDrink;
}

void GuardLevel::start() {
  const bool cn = chinese();
  setImage(controlText_cn, cn);
  setImage(controlText_en, !cn);
  setFill(1);
  setKiller(Walk, true);
  setKing(Walk, true);
  if (killerAll) killerAll->setLocalPosition({-617, 0, 0});
  if (RedPic) {
    if (auto* image = RedPic->get<lb::Image>()) image->color = {1, 1, 1, 0.5f};
  }
  // This hook runs while the gauge still holds the provisional 1. Work that needs the stored life
  // belongs in afterStart, which is called once the gauge has been set from it.
  startExtras();
  if (bgScroll::instance) bgScroll::instance->stop = false;
  lb::PrefStore& prefs = world().prefs();
  if (!prefs.has("SurplusLife")) prefs.setFloat("SurplusLife", 70);
  // A stored NaN or infinity would survive each subtraction in lifeDrain, so it is replaced here,
  // before the gauge is derived from it.
  if (!std::isfinite(prefs.getFloat("SurplusLife", NAN))) {
    world().log("the stored \"SurplusLife\" is not a number; the king starts with a full life");
    prefs.setFloat("SurplusLife", 70);
  }
  // The gauge is the share of sumAge still left: with a sumAge of 70, a stored 35 gives 0.5.
  // setFill cuts off anything outside 0 to 1.
  setFill(prefs.getFloat("SurplusLife") / sumAge);
  afterStart();
  deadTwoRig = deadTwo ? deadTwo->get<lb::Rigidbody>() : nullptr;
  if (UIStart::isNewGame) showFallenKing();
  // The gauge is made transparent, not removed, because fill() still reads loadRed for the aging,
  // the attack and the choice of the next level.
  if (gaugeHiddenAtStart()) {
    setColor(loadRed, {0, 0, 0, 0});
    setColor(loadGray, {0, 0, 0, 0});
  }
  TimerManager::isBGAllMove = true;
  heartHave();
  showHeartCount();
}

void GuardLevel::update() {
  // Copied out before any other step, since the kill ending picks its young or old variant from
  // this static and not from the gauge itself.
  TimerManager::fillAmount = fill();
  if (showsAging()) agingStep();
  if (preSteps()) return;
  if (isWin) {
    killEndStep();
    return;
  }
  deadKingDrift();
  if (afterDrift()) return;
  // The result is not needed here: whether the ending still plays or has just finished, nothing
  // further may run in this frame.
  if (isCanNext) {
    captureEndStepAndChoice();
    return;
  }
  if (isFindKiller) {
    CaptureRules rules;
    rules.soldierSpeed = traits.soldierSpeed;
    rules.earlyPhaseSeconds = 2;
    rules.hideArmEarly = traits.hideArmWhileCaught;
    rules.kickWhenDungeonStarts = traits.kickWhenDungeonStarts;
    // When this returns false the frame goes on, but the test after attackStep still keeps taps
    // and the life drain out of it.
    if (captureStep(rules)) return;
  }
  walkInStep();
  screenTipStep();
  pulseCircle();
  if (attackStep()) return;
  // Set by killKing and catchKiller. From then on the outcome is settled, so taps no longer count
  // and no life is lost.
  if (isGameFail || isFindKiller) return;
  // A catch ends the frame. A miss in CatchDrawLevel returns false, so the drain and afterDrain
  // still run in the same frame as the tap.
  if (world().input().touchWentDown() && tapsAccepted() && lookBack()) return;
  lifeDrain();
  afterDrain();
}

void GuardLevel::agingStep() {
  // Truncated in single precision, so a gauge of 0.7 is stage 7.
  const int k = static_cast<int>(fill() * 10.0f);
  // From a gauge of 0.9 upwards k is 9 or more and the king keeps his looks. A gauge of 0.75 gives
  // k 7, a whiteness of 0.2 and stage 1, so the stage rises as the gauge falls.
  if (k < 0 || k > 8) return;
  static constexpr float kWhiteness[9] = {1, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
  const float white = kWhiteness[k];
  const std::size_t stage = static_cast<std::size_t>(8 - k);
  if (stage < BreakAll.size() && BreakAll[stage]) {
    lb::Image* wrinkles = BreakAll[stage];
    // Only the alpha is moved, a tenth of the remaining way per frame: from 0 to 0.1, then 0.19.
    // The wrinkles on the front figure fade in this way, while those on the back figure are set to
    // full at once.
    lb::Color opaque = wrinkles->color;
    opaque.a = 1;
    wrinkles->color = lerpColor(wrinkles->color, opaque, 0.1f);
  }
  setColor(hair, {1, 1, 1, white});
  setColor(eyebrow, {1, 1, 1, white});
  if (stage < BreakAllBack.size()) setColor(BreakAllBack[stage], {1, 1, 1, 1});
  setColor(hairBack, {1, 1, 1, white});
  setColor(eyebrowBack, {1, 1, 1, white});
}

void GuardLevel::deadKingDrift() {
  if (!UIStart::isNewGame || worldStopped() || !deadKing) return;
  lb::Object& body = deadKing->object();
  // The body moves 2 units per frame, not per second. From 0 it takes 1501 moves to reach -3002,
  // and the frame after that clears isNewGame, so a later start no longer shows the fallen king.
  if (body.localPosition().x >= -3000)
    moveBy(&body, {-2, 0, 0});
  else
    UIStart::isNewGame = false;
}

void GuardLevel::captureEndWorld() {
  setShown(dilao, false);
  if (bgScroll::instance) bgScroll::instance->stop = false;
  if (traits.captureEndSetsWorldMove) TimerManager::isBGAllMove = true;
}

bool GuardLevel::captureEndStepAndChoice() {
  if (!captureEndStep()) return false;
  isCanNext = false;
  isGameFail = false;
  isSoliderGo = false;
  captureEndWorld();
  showTips(false);
  // The choice depends on this panel's gauge and name and may change shared flags, so it is made
  // before the next panel is loaded.
  const std::string next = runChoice(nextLevels());
  loadOrMenu(next);
  if (lb::Object* strip = world().find("/Canvas/BGAll")) strip->setActive(false);
  if (auto* sound = AudioSourceManager::instance) sound->LoopPlay();
  isScreenTip = true;
  ++UIStart::skeleton;
  world().destroy(&object());
  return true;
}

bool GuardLevel::soldierReached() const {
  if (!solider) return false;
  // Two measures of arrival: a fixed x of -300, or 550 units to the left of the killer. With the
  // killer at 135, the second is met from -415 on.
  if (!traits.soldierReachFromHero) return solider->localPosition().x >= -300;
  return killerAll && solider->localPosition().x >= killerAll->localPosition().x - 550;
}

void GuardLevel::onSoldierGone() {
  if (soldierGoneHidesOverlay_) setShown(breakAll, false);
}

void GuardLevel::whileDungeonShown() {
  SkeletonCount();
}

void GuardLevel::walkInStep() {
  // turnRound clears isGameStartMove and so pauses the walk, and turnBack sets it again. isArrival
  // stays set once reached, so a walk that has ended is not started a second time.
  if (!isGameStartMove || isArrival) return;
  if (killerIn("KillerWalk")) killerAnimator->speed = 1.5f;
  moveBy(killerAll, {260 * world().deltaTime(), 0, 0});
  // A missing killerAll counts as arrived, otherwise the level would wait forever for a figure it
  // does not have.
  if (!killerAll || killerAll->localPosition().x >= traits.walkInEnd) {
    if (killerAnimator) killerAnimator->speed = 1;
    isGameStartMove = false;
    isArrival = true;
    onArrival();
  }
}

void GuardLevel::screenTipStep() {
  if (!isScreenTip) return;
  sendItem(traits.tipItem);
  showForLanguage(ScreenTip, ScreenTip_en, true);
  isScreenTip = false;
}

// True lets attackStep count towards the next attack. At a gauge of 0.1 or less no new attack
// begins, though one already under way goes on.
bool GuardLevel::attackWaits() const {
  return fill() > 0.1f;
}

bool GuardLevel::attackStep() {
  if (!isKillerAttack) {
    // The delay of 2 to 4 seconds is drawn once per attack and kept until isHadRandom is cleared;
    // drawing it each frame would keep moving the goal.
    if (!isHadRandom) {
      randomNum = world().random().range(2.0f, 4.0f);
      isHadRandom = true;
    }
    if (!attackWaits()) return false;
    timer += world().deltaTime();
    if (timer > randomNum) {
      setKiller(Walk, false);
      setKiller(Attack, true);
      // The same timer measures first the wait and then the length of the attack, so it has to
      // start from zero again here.
      timer = 0;
      isKillerAttack = true;
    }
    return false;
  }
  return attackProgress();
}

bool GuardLevel::attackProgress() {
  if (traits.attackCompletesWithClip) {
    // A normalized time above 1 means the attack clip has played through once, and that alone
    // decides in this mode; the timer is not used.
    if (!killerIn("killerAttack") || killerTime() <= 1) return false;
    killKing();
    return true;
  }
  // Time counts only while the attack clip plays and the king faces forward, because turnRound
  // clears isLimitPosition.
  if (killerIn("killerAttack") && !isGameFail && isLimitPosition) {
    timer += world().deltaTime();
    turnArm(traits.armTarget, traits.armStep);
  }
  // With the constructor's speed of 0.5 and successTimer of 4, the king falls once the timer has
  // passed 8 seconds.
  if (timer * speed > successTimer) {
    killKing();
    return true;
  }
  return false;
}

void GuardLevel::killKing() {
  setShown(kinglookBack, false);
  setShown(shoulder, false);
  if (bgScroll::instance) bgScroll::instance->stop = true;
  TimerManager::isBGAllMove = false;
  showTips(false);
  if (traits.killHidesKiller) setImage(killerPic, false);
  isGameFail = true;
  timer = 0;
  if (traits.sendsFailItemAtKill) sendItem(&SendToAndroid::MissionFailScene);
  setKing(Walk, false);
  showForLanguage(progressTip, progressTip_en, false);
  setControlHints(false);
  if (traits.killHidesKiller) setShown(killerAll, false);
  if (traits.killHidesKing) setKingShown(false);
  startKillEnd();
  UIStart::isHadBody = true;
  // Despite its name this flag marks the killed king: it sends update into killEndStep from the
  // next frame on, ahead of all fight steps.
  isWin = true;
  if (auto* sound = AudioSourceManager::instance; sound && traits.killSound) sound->Play(hitClip);
  if (traits.killEndsDrink) UIStart::isHadDrink = false;
  // Called last, so a level can override what was set above.
  onKill();
}

void GuardLevel::startKillEnd() {
  const bool old = TimerManager::fillAmount <= traits.oldKillEndAt && killEndOldAnimator;
  if (old) {
    setImage(killEndOld, true);
    killEndOldAnimator->setBool("End", true);
  } else {
    setImage(killEnd, true);
    if (killEndAnimator) killEndAnimator->setBool("End", true);
  }
}

void GuardLevel::killEndStep() {
  if (traits.killEndEmptiesDungeon) UIStart::skeleton = 0;
  // This must stay the same test as in startKillEnd, or the step would watch an animator that was
  // never started. The gauge holds still meanwhile, as update does not reach lifeDrain while isWin
  // is set.
  const bool old = TimerManager::fillAmount <= traits.oldKillEndAt && killEndOldAnimator;
  lb::Animator* watched = old ? killEndOldAnimator : killEndAnimator;
  const char* state = old ? traits.killEndOldState : traits.killEndState;
  // The time read below belongs to whatever state is current, so it means nothing for the ending
  // until the expected state has been entered.
  if (!watched || !watched->isInState(state)) return;
  const float t = watched->normalizedTime();
  killEndFrame(t, old);
  if (t >= 1) killEndDone(old);
}

void GuardLevel::killEndDone(bool old) {
  UIStart::isStartPlay = true;
  UIStart::isCanPlay = true;
  if (traits.killEndSetsWorldMove) TimerManager::isBGAllMove = true;
  if (traits.killEndClearsCanWin) TimerManager::isCanWin = false;
  isWin = false;
  // Has to come before endRun, which loads the next panel and destroys this one with its pictures.
  rememberFallenKing(old ? killEndOld : killEnd);
  endRun(killEndNext(old));
}

// The part of a look back that a catch and a miss share: the world and the king's walk stop, and
// the back view takes his place. After a miss, CatchDrawLevel::turnBack undoes it.
void GuardLevel::turnRound() {
  isLimitPosition = false;
  showTips(false);
  isGameStartMove = false;
  if (auto* sound = AudioSourceManager::instance) sound->Play(hehe);
  if (bgScroll::instance) bgScroll::instance->stop = true;
  TimerManager::isBGAllMove = false;
  setKing(Walk, false);
  setKingShown(false);
  setShown(kinglookBack, true);
}

void GuardLevel::catchKiller() {
  showTips(false);
  setKiller(Walk, false);
  setKiller(Attack, false);
  setKing(Walk, false);
  // From the next frame on this makes update run captureStep.
  isFindKiller = true;
  UIStart::isHadBody = false;
  UIStart::isNewGame = false;
  isHitMuisc = true;
  if (isHitMuisc1) {
    if (auto* sound = AudioSourceManager::instance) sound->Play(hit);
    isHitMuisc1 = false;
  }
  // Walk and Attack were cleared above, so BeFinded is the only one of the three left set for the
  // animator to follow.
  setKiller(BeFinded, true);
}

// In this class a look back catches the killer without fail; CatchDrawLevel overrides it with a
// draw.
bool GuardLevel::lookBack() {
  turnRound();
  onLookBack();
  catchKiller();
  return true;
}

void GuardLevel::lifeDrain() {
  // Read and written every frame: the key is made once.
  static const std::string kLife = "SurplusLife";
  lb::PrefStore& prefs = world().prefs();
  // After a drink the life is pinned to full and stored as such on every frame, so the drain would
  // start again from sumAge.
  if (UIStart::isHadDrink) {
    setFill(1);
    prefs.setFloat(kLife, sumAge);
    return;
  }
  // The king loses 0.52 of his life per second, so a full 70 lasts about 135 seconds. The stored
  // value can fall below zero, while the gauge stops at 0.
  const float left = prefs.getFloat(kLife) + world().deltaTime() * -0.52f;
  prefs.setFloat(kLife, left);
  setFill(left / sumAge);
}

// Plays dying of old age in two parts: the lone king's clip first, then the death scene, whose end
// leads to dieOfAge. It is called again each frame and returns true throughout, so the caller can
// leave the normal fight steps out.
bool GuardLevel::oldAgeStep(const OldAgeScene& scene) {
  lb::Object* alone = object().findChild(scene.aloneChild);
  lb::Object* death = object().findChild(scene.sceneChild);
  // beginOldAge sets this flag, so the preparation happens on the first call only.
  if (!isHadPlaySingleKing) {
    beginOldAge();
    setShown(alone, true);
  }
  if (singleKingAnimator && singleKingAnimator->isInState(scene.aloneState) &&
      singleKingAnimator->normalizedTime() > 1) {
    setShown(shoulder, false);
    setShown(alone, false);
    setImage(killerPic, false);
    setShown(kinglookBack, false);
    onOldAgeSceneStarts();
    setShown(death, true);
  }
  if (isShown(death)) {
    auto* deathAnimator = death->get<lb::Animator>();
    if (deathAnimator && deathAnimator->isInState(scene.sceneState) &&
        deathAnimator->normalizedTime() > 1)
      dieOfAge(scene.next);
  } else if (!alone && !death && !object().destroyed()) {
    // A panel without the scene has nothing to wait for: the king is dead at once rather
    // than frozen on a screen the player could never leave.
    dieOfAge(scene.next);
  }
  if (scene.emptiesDungeon) UIStart::skeleton = 0;
  return true;
}

void GuardLevel::dieOfAge(const std::string& next) {
  UIStart::isStartPlay = true;
  UIStart::isCanPlay = true;
  UIStart::isHadBody = true;
  // There is no kill ending to take a picture from, hence the null. The shared flags here are set
  // before endRun, which loads the next panel.
  rememberFallenKing(nullptr);
  TimerManager::isBGAllMove = true;
  TimerManager::isCanWin = false;
  world().prefs().setInt("isCanStory5", 1);
  isWin = false;
  endRun(next);
}

void GuardLevel::beginOldAge() {
  if (bgScroll::instance) bgScroll::instance->stop = true;
  setKingShown(false);
  // The animator is switched off so that the killer's clip no longer advances during the scene.
  if (killerAnimator) killerAnimator->setEnabled(false);
  isHadPlaySingleKing = true;
  setControlHints(false);
  showTips(false);
}

// ---- the catch draw ------------------------------------------------------------------------

void CatchDrawLevel::startExtras() {
  // The icons' resting places are taken before they first move, because floatMusicIcons is handed
  // them on every call.
  if (muiscIcon1) oldmuiscIcon1 = muiscIcon1->object().localPosition();
  if (muiscIcon2) oldmuiscIcon2 = muiscIcon2->object().localPosition();
}

bool CatchDrawLevel::catchDrawCatches(float attackTime, int draw) {
  // The draw runs from 0 to 100. Late in the clip 0 to 99 catch, 100 chances in 101; up to 0.4
  // only 61 to 100 do, 40 in 101. Waiting for the attack to develop therefore pays off.
  return attackTime > 0.4f ? draw < 100 : draw > 60;
}

bool CatchDrawLevel::attackWaits() const {
  // Replaces the gauge threshold of the base class: a miss clears isCanAttack and turnBack sets
  // it, so no attack is prepared while the king looks back.
  return isCanAttack;
}

bool CatchDrawLevel::attackProgress() {
  // While the killer stands and plays innocent, neither the timer nor the arm may advance.
  if (isMusicMove) return false;
  return GuardLevel::attackProgress();
}

bool CatchDrawLevel::lookBack() {
  turnRound();
  auto* sound = AudioSourceManager::instance;
  const bool attacking = killerIn("killerAttack");
  const bool suppressed = drawSuppressed();
  // The draw takes place only during the attack clip. A look back at any other time, or a
  // suppressed one, counts as a miss without using a random number.
  if (attacking && !suppressed) {
    const float t = killerTime();
    const int w = world().random().range(0, 101);
    if (catchDrawCatches(t, w)) {
      if (t <= 0.4f && catchRules.earlyCatchLog) world().log(catchRules.earlyCatchLog);
      catchKiller();
      return true;
    }
  }
  if (catchRules.fightLoopOnMiss && sound) sound->FightLoopPlay();
  setKiller(Walk, false);
  setImage(killerPic, false);
  setShown(killerStand, true);
  // These three flags call the attack off: attackStep falls back to waiting, and it cannot count
  // until turnBack allows attacks again.
  isMusicMove = true;
  isKillerAttack = false;
  isCanAttack = false;
  if (attacking || suppressed) {
    setKiller(Attack, false);
    if (catchRules.armDownOnMiss && shoulder) {
      shoulder->rect().rotation = 15;
      shoulder->setActive(false);
    }
  }
  if (killerAll) killerAll->rect().rotation = 0;
  // Starts the 2 second limit that afterDrain counts, so the fight goes on even if the finger
  // stays down.
  isShouldGo = true;
  return false;
}

void CatchDrawLevel::afterDrain() {
  if (isShouldGo) {
    isShouldGoTimer += world().deltaTime();
    if (isShouldGoTimer > 2) {
      isShouldGo = false;
      isLetGo = true;
      isShouldGoTimer = 0;
    }
  }
  // Lifting the finger turns the king back at once; otherwise isLetGo does it when the time is up.
  // Release is tested first because only that case moves the killer.
  if (world().input().touchWentUp())
    turnBack(true);
  else if (isLetGo)
    turnBack(false);
  floatMusicIcons();
}

void CatchDrawLevel::turnBack(bool released) {
  // Forces a fresh delay for the next attack; together with the zeroed timer below, the killer
  // starts his wait from the beginning.
  isHadRandom = false;
  isGameStartMove = true;
  isLimitPosition = true;
  showTips(true);
  auto* sound = AudioSourceManager::instance;
  if (sound) sound->PlayStop();
  timer = 0;
  if (bgScroll::instance) bgScroll::instance->stop = false;
  TimerManager::isBGAllMove = true;
  setKing(Walk, true);
  setKingShown(true);
  setShown(kinglookBack, false);
  isCanAttack = true;
  if (sound) sound->FightStop();
  // Only a release after the walk-in puts the killer at his fighting place. Before arrival he
  // keeps his position, so that walkInStep can carry on from there.
  if (released && isArrival && killerAll) killerAll->setLocalPosition({135, -8, 0});
  setKiller(Walk, true);
  setImage(killerPic, true);
  setShown(killerStand, false);
  isMusicMove = false;
  isLetGo = false;
}

void CatchDrawLevel::floatMusicIcons() {
  // The qualifier is needed, since the method of the same name in this class hides the base one.
  FightLevel::floatMusicIcons(killerStand, isMusicMove,
                              {muiscIcon1, oldmuiscIcon1, muiscIcon1Alpha},
                              {muiscIcon2, oldmuiscIcon2, muiscIcon2Alpha});
}

void CatchDrawLevel::onOldAgeSceneStarts() {
  // oldAgeStep hides killerPic but does not know the standing figure, which would otherwise stay
  // visible during the death scene.
  setShown(killerStand, false);
}
