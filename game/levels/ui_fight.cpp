/*
 * Each frame runs through update() as a chain of early exits: a won fight plays out its ending, a
 * finished capture is closed, then come the walk-in, the running capture, the king's look-back
 * cycle, the player's hold and finally the release. The steps talk to each other through member
 * flags and two timers, lookBackTimer for the king and timer for the wind-up, so their order
 * matters. The static UIStart flags carry state from one panel to the next. The name of the
 * panel's object selects the variations and, after a kill, the panel that follows.
 */
#include "game/levels/ui_fight.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "game/host/send_to_android.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"

using namespace levels;

// The names are looked up as text: killEndHandOver() schedules "CloneUIStart" by its op name, so
// renaming the op here means changing that call too.
LB_REGISTER(UIFight, FightLevel) {
  b.field("killerStand", &UIFight::killerStand)
      .field("kingLookBack", &UIFight::kingLookBack)
      .field("muiscIcon1", &UIFight::muiscIcon1)
      .field("muiscIcon2", &UIFight::muiscIcon2)
      .field("finalAttack", &UIFight::finalAttack)
      .field("RedPic", &UIFight::RedPic)
      .field("killerText", &UIFight::killerText)
      .field("killerText_en", &UIFight::killerText_en)
      .field("kousao", &UIFight::kousao)
      .field("attackMusic", &UIFight::attackMusic)
      .field("lookBackTimer", &UIFight::lookBackTimer)
      .field("randomTimer", &UIFight::randomTimer)
      .field("stopTimer", &UIFight::stopTimer)
      .field("isHadRandom", &UIFight::isHadRandom)
      .field("isContinueWalk", &UIFight::isContinueWalk)
      .field("isPrepareAttack", &UIFight::isPrepareAttack)
      .field("isHadClear", &UIFight::isHadClear)
      .field("isLookingkiller", &UIFight::isLookingkiller)
      .field("isKillerAttack", &UIFight::isKillerAttack)
      .field("isGameSuccess", &UIFight::isGameSuccess)
      .field("isGameFail", &UIFight::isGameFail)
      .field("isUP", &UIFight::isUP)
      .field("isMusicMove", &UIFight::isMusicMove)
      .field("oldmuiscIcon1", &UIFight::oldmuiscIcon1)
      .field("oldmuiscIcon2", &UIFight::oldmuiscIcon2)
      .field("muiscIcon1Alpha", &UIFight::muiscIcon1Alpha)
      .field("muiscIcon2Alpha", &UIFight::muiscIcon2Alpha)
      .field("playMusicCount", &UIFight::playMusicCount)
      .field("isattackMuisc1", &UIFight::isattackMuisc1)
      .field("Walk", &UIFight::Walk)
      .field("Back", &UIFight::Back)
      .op("CloneUIStart", &UIFight::CloneUIStart)
      .op("SoundPlay", &UIFight::SoundPlay);
}

namespace {

// The path is taken by value because the task outlives the call that starts it. The other object
// is looked up only after the wait, so one that has already gone is skipped instead of being
// reached through a stale pointer.
lb::Task destroyLater(lb::World& world, std::string path, lb::Object* self, float seconds) {
  co_await lb::waitSeconds(seconds);
  if (lb::Object* other = world.find(path)) world.destroy(other);
  world.destroy(self);
}

// Takes a pointer to member, so a caller names the item and the value is read from the bridge
// instance at the moment of sending.
void sendItem(const int SendToAndroid::*code) {
  SendToAndroid& bridge = SendToAndroid::Instance();
  bridge.SendToAndroidWithItemInfo(bridge.*code);
}

}  // namespace

UIFight::UIFight() : Walk(lb::animatorHash("Walk")), Back(lb::animatorHash("Back")) {
  speed = 0.005f;
  successTimer = 5;
}

void UIFight::CloneUIStart() {
  Prefabs::LoadUI("UIStart");
}

void UIFight::SoundPlay() {}

// The object's name is compared exactly throughout this class, so renaming a panel changes its
// behaviour and where a kill leads.
const std::string& UIFight::panelName() const {
  return object().name();
}

bool UIFight::isChoicePanel() const {
  const std::string& n = panelName();
  return n == "UIFight_ChoiceYellow" || n == "UIFight_ChoiceClown" ||
         n == "UIFight_ChoiceBadWaiter" || n == "UIFight_ChoiceFreak" ||
         n == "UIFight_ChoiceWizard";
}

// A missing animator counts as being in no state, so code guarded by a true result may use
// killerAnimator without another check.
bool UIFight::killerIn(const char* state) const {
  return killerAnimator && killerAnimator->isInState(state);
}

bool UIFight::kingIn(const char* state) const {
  return kingAnimator && kingAnimator->isInState(state);
}

void UIFight::setKiller(const char* param, bool value) {
  if (killerAnimator) killerAnimator->setBool(param, value);
}

void UIFight::setKing(const char* param, bool value) {
  if (kingAnimator) kingAnimator->setBool(param, value);
}

void UIFight::setFill(float value) {
  if (loadRed) loadRed->fillAmount = value;
}

// Without a gauge image this reads 0, which drainStep() takes as fully drained.
float UIFight::fill() const {
  return loadRed ? loadRed->fillAmount : 0;
}

void UIFight::start() {
  isGameStartMove = true;
  world().prefs().remove("SurplusLife");
  setImage(killerText, chinese());
  setImage(killerText_en, !chinese());
  setFill(0);
  if (killerAnimator) killerAnimator->setBool(Walk, true);
  if (kingAnimator) kingAnimator->setBool(Walk, true);
  // The icons' resting places are saved before anything moves them; floatMusicIcons() passes them
  // on together with each icon's alpha.
  if (muiscIcon1) oldmuiscIcon1 = muiscIcon1->object().localPosition();
  if (muiscIcon2) oldmuiscIcon2 = muiscIcon2->object().localPosition();
  // The flag is used up here: only the first panel started after it was set places the assassin at
  // -617 for the long walk-in and sends the pause item.
  if (UIStart::isStartPlay) {
    if (killerAll) killerAll->setLocalPosition({-617, 0, 0});
    UIStart::isStartPlay = false;
    sendItem(&SendToAndroid::PauseBtn);
  }
  if (RedPic) {
    if (auto* image = RedPic->get<lb::Image>()) image->color = {1, 1, 1, 0.5f};
  }
  if (bgScroll::instance) bgScroll::instance->stop = false;
  deadTwoRig = deadTwo ? deadTwo->get<lb::Rigidbody>() : nullptr;
  UIStart::isNewGame = true;
  if (UIStart::isHadBody) showFallenKing();
  if (!isPanel("UIFightBG")) TimerManager::isBGAllMove = true;
  heartHave();
  showHeartCount();
}

void UIFight::update() {
  const float dt = world().deltaTime();
  // This has to come before the isCanPlay check below, because kill() clears isCanPlay and the
  // ending would otherwise never advance.
  if (isWin) {
    killEndHandOver();
    return;
  }
  // The previous king's body slides left by 2 units a frame, not scaled by the frame time. Once it
  // is past -3000 the shared flag is dropped, so later panels don't show it again.
  if (UIStart::isHadBody && !worldStopped() && deadKing) {
    lb::Object& body = deadKing->object();
    if (body.localPosition().x >= -3000)
      moveBy(&body, {-2, 0, 0});
    else
      UIStart::isHadBody = false;
  }
  // When the capture closes, endCapture() clears isCanPlay, so the check on the next line also
  // ends this frame for the destroyed panel.
  if (isCanNext) endCapture();
  if (!UIStart::isCanPlay) return;

  // Until the assassin is in place the frame ends here, so neither the look-back timer nor the
  // input runs. From -617 to -10 is 607 units, about 2.3 seconds at 260 a second. Without
  // killerAll the walk-in is over at once.
  if (isGameStartMove) {
    if (killerIn("KillerWalk")) killerAnimator->speed = 1.5f;
    moveBy(killerAll, {260 * dt, 0, 0});
    if (!killerAll || killerAll->localPosition().x >= -10) {
      if (killerAnimator) killerAnimator->speed = 1;
      isGameStartMove = false;
    } else {
      return;
    }
  }
  if (isScreenTip) {
    sendItem(&SendToAndroid::OptionScene);
    showForLanguage(ScreenTip, ScreenTip_en, true);
    isScreenTip = false;
  }
  pulseCircle();
  if (isGameFail) {
    CaptureRules rules;
    rules.soldierSpeed = 800.5f;
    rules.earlyPhaseSeconds = 1.5f;
    if (captureStep(rules)) return;
  }
  if (isGameSuccess) {
    if (killerAnimator) killerAnimator->setEnabled(false);
    if (kingAnimator) kingAnimator->setEnabled(false);
    return;
  }
  if (lookBackCycle()) return;
  // Holding is ignored while the king stands looking back, but a release is still handled below,
  // so letting go during that time resets the attack flags.
  if (!isLookingkiller && pressAndHold()) return;
  releaseAndDrain();
  floatMusicIcons();
}

void UIFight::captureEarlyFrame() {
  setFill(0);
}

// Runs each frame once isCanNext is set and does nothing until captureEndStep() reports true. The
// panel is destroyed last, after the life is spent and the menu is loaded.
void UIFight::endCapture() {
  if (!captureEndStep()) return;
  UIStart::isCanPlay = false;
  isGameFail = false;
  finishCapture();
  if (lb::Object* strip = world().find("/Canvas/BGAll")) strip->setActive(false);
  spendLife();
  Prefabs::LoadUI("UIStart");
  isScreenTip = true;
  world().prefs().setInt("isCanStory1", 1);
  world().destroy(&object());
}

bool UIFight::lookBackCycle() {
  const float dt = world().deltaTime();
  // The king is standing turned round. After stopTimer seconds, 3 by default, both figures walk
  // again; isHadClear is set once more so that the next hold can restart the countdown.
  if (!isContinueWalk) {
    lookBackTimer += dt;
    if (lookBackTimer >= stopTimer) {
      setKing("Walk", true);
      setKiller("Walk", true);
      setShown(kingLookBack, false);
      setImage(kingPic, true);
      setImage(killerPic, true);
      setShown(killerStand, false);
      setWorldScrolling(true);
      setFill(0);
      isHadClear = true;
      isLookingkiller = false;
      isHitMuisc1 = true;
      lookBackTimer = 0;
      isContinueWalk = true;
    }
    return false;
  }

  // One wait is drawn per countdown and kept until isHadRandom is cleared. An attack in
  // preparation shortens it from 9 to 12 seconds to between 3 and 5.3.
  if (!isHadRandom) {
    randomTimer =
        isPrepareAttack ? world().random().range(3.0f, 5.3f) : world().random().range(9.0f, 12.0f);
    isHadRandom = true;
  }
  lookBackTimer += dt;
  const bool choice = isChoicePanel();
  // The eyes move one second ahead as a warning: with a draw of 4 they start at 3 and the king
  // turns at 4. Choice panels give no such warning.
  if (lookBackTimer >= randomTimer - 1 && !choice) setKing("EyeMove", true);
  if (lookBackTimer < randomTimer) return false;

  if (!choice) setKing("EyeMove", false);
  setKing("Walk", false);
  setShown(kingLookBack, true);
  setImage(kingPic, false);
  auto* sound = AudioSourceManager::instance;
  if (isKillerAttack) {
    // Nothing in this branch resets the countdown, so later frames that get this far enter it
    // again; the flag keeps the hit sound to a single play.
    if (isHitMuisc1) {
      if (sound) sound->Play(hit);
      isHitMuisc1 = false;
    }
    setWorldScrolling(false);
    setKiller("Attack", false);
    setKiller("BeFinded", true);
    isGameFail = true;
    setFill(0);
    showForLanguage(progressTip, progressTip_en, false);
    showForLanguage(ScreenTip, ScreenTip_en, false);
    return true;
  }
  setImage(killerPic, false);
  setShown(killerStand, true);
  isMusicMove = true;
  if (isPrepareAttack) {
    isUP = true;
    world().log("国王回头");
  } else {
    setFill(0);
  }
  if (killerAll) killerAll->rect().rotation = 0;
  playMusicCount = 2;
  isLookingkiller = true;
  if (sound) sound->Play(kousao);
  setWorldScrolling(false);
  // From here the same timer measures how long the king stands, and the cleared isHadRandom forces
  // a new draw when he walks on.
  lookBackTimer = 0;
  isHadRandom = false;
  isContinueWalk = false;
  return false;
}

bool UIFight::pressAndHold() {
  const lb::Input& in = world().input();
  auto* sound = AudioSourceManager::instance;
  if (in.touchWentDown()) {
    isKillerAttack = true;
    setKiller("Walk", false);
    playMusicCount = 0;
    isattackMuisc1 = true;
    setFill(0);
  }
  if (!in.touchIsDown()) return false;

  showForLanguage(progressTip, progressTip_en, true);
  showForLanguage(ScreenTip, ScreenTip_en, false);
  if (killerIn("KillerWalk")) setKiller("Walk", false);
  isKillerAttack = true;
  // Only the first hold after a look-back restarts the countdown, with the short range. Further
  // taps during the same walk leave it running, so tapping can't keep putting the look-back off.
  if (isHadClear) {
    isHadRandom = false;
    lookBackTimer = 0;
    isPrepareAttack = true;
    isHadClear = false;
  }
  if (killerIn("Idle")) {
    setKiller("Attack", true);
    if (isattackMuisc1) {
      if (sound) sound->Play(attackMusic);
      isattackMuisc1 = false;
      playMusicCount = 1;
    }
  }
  if (isPanel("UIFight_ChoiceWizard") && killerAnimator) killerAnimator->speed = 1.6f;
  // A press sets the count to 0 and a look-back sets it to 2; 1 means the music has been started.
  // If the Idle branch above has just played it, the count is already 1 and the clip isn't started
  // twice.
  if (playMusicCount == 0 || playMusicCount == 2) {
    if (sound) sound->Play(attackMusic);
    playMusicCount = 1;
    isattackMuisc1 = false;
  }
  if (!isMusicMove && killerIn("killerAttack")) {
    if (shoulder) {
      shoulder->setActive(true);
      shoulder->rect().rotation = turnTowards(shoulder->rect().rotation, 130, 0.007f);
    }
    timer += world().deltaTime();
    setFill(timer * speed / successTimer);
    // This is the same ratio as the gauge, so the kill comes just as the bar passes full.
    // Returning true skips releaseAndDrain(), which could lower the gauge that kill() has filled.
    if (timer * speed > successTimer) {
      kill();
      return true;
    }
  }
  return false;
}

void UIFight::releaseAndDrain() {
  // On frames without a release the only work left is to go on emptying the gauge after an earlier
  // one.
  if (!world().input().touchWentUp()) {
    if (isUP) drainStep();
    return;
  }
  showForLanguage(ScreenTip, ScreenTip_en, true);
  showForLanguage(progressTip, progressTip_en, false);
  isPrepareAttack = false;
  isKillerAttack = false;
  isattackMuisc1 = true;
  setKiller("Attack", false);
  auto walkOn = [this] {
    setKiller("Walk", true);
    if (shoulder) {
      shoulder->rect().rotation = 15;
      shoulder->setActive(false);
    }
  };
  bool walkedOn = false;
  // The assassin's pose follows the king: he stands still if the king has stopped and walks on if
  // the king is walking. On a choice panel he walks on in either case.
  if (kingIn("Idle")) {
    setImage(killerPic, false);
    setShown(killerStand, true);
    isMusicMove = true;
  } else if (kingIn("KingWalk") || kingIn("kingEyeMove")) {
    walkOn();
    walkedOn = true;
  }
  if (isChoicePanel() && !walkedOn) walkOn();
  isUP = true;
  // The wind-up is lost at once although the bar sinks gradually, so the next hold starts from
  // zero.
  timer = 0;
  drainStep();
}

// Takes 3 percent of what is left on each call, so a full gauge goes 1, 0.97, 0.9409: quick at
// first, then slower, and by frames rather than by seconds.
void UIFight::drainStep() {
  setFill(lb::lerp(fill(), 0.0f, 0.03f));
  if (fill() <= 0) isUP = false;
}

void UIFight::floatMusicIcons() {
  // The class name is needed because this class's own floatMusicIcons() hides the inherited one.
  FightLevel::floatMusicIcons(killerStand, isMusicMove,
                              {muiscIcon1, oldmuiscIcon1, muiscIcon1Alpha},
                              {muiscIcon2, oldmuiscIcon2, muiscIcon2Alpha});
}

void UIFight::kill() {
  const bool wizard = isPanel("UIFight_ChoiceWizard");
  if (kingLookBack) {
    world().destroy(kingLookBack);
    // Cleared because the look-back code still uses this pointer and would otherwise reach a
    // destroyed object.
    kingLookBack = nullptr;
  }
  setShown(shoulder, false);
  isGameSuccess = true;
  timer = 0;
  setKing("Walk", false);
  if (!isChoicePanel()) setKing("EyeMove", false);
  if (auto* sound = AudioSourceManager::instance) sound->EnemyPlay(hitClip);
  showForLanguage(progressTip, progressTip_en, false);
  setFill(1);
  setWorldScrolling(false);
  setShown(ScreenTip, false);
  setShown(ScreenTip_en, false);
  setImage(chinese() ? killerText : killerText_en, false);
  if (!wizard) setImage(killerPic, false);
  showBanner(finalAttack);
  // The wizard and the king stay visible, since killEndHandOver() still needs them for the frog
  // and the laugh.
  if (!wizard) {
    setShown(killerAll, false);
    setImage(kingPic, false);
  }
  setImage(killEnd, true);
  if (killEndAnimator) killEndAnimator->setBool("End", true);
  UIStart::isCanPlay = false;
  UIStart::isHaveLoadRed = true;
  isWin = true;
}

void UIFight::handOver(const std::string& next, bool lifeSpent) {
  isWin = false;
  if (lifeSpent) spendLife();
  loadOrMenu(next);
  world().destroy(&object());
}

void UIFight::killEndHandOver() {
  if (!killEndAnimator) return;
  const bool yellowCurrent = killEndAnimator->isInState("yellowKillEnd");
  const float t = killEndAnimator->normalizedTime();
  const bool yellowDone = yellowCurrent && t >= 1;
  const std::string& name = panelName();

  if (name == "UIFight_ChoiceFreak") {
    if (!yellowDone) return;
    // Clearing isWin keeps this branch from running again next frame. The panel itself must live
    // on for the 7 seconds, as both the delayed menu call and the clean-up task belong to it.
    isWin = false;
    spendLife();
    if (auto* sound = AudioSourceManager::instance) sound->Stop();
    Prefabs::LoadUI("UIFreakRoom");
    invoke("CloneUIStart", 7);
    startTask(destroyLater(world(), "/Canvas/UIFreakRoom", &object(), 7));
  } else if (name == "UIFight_ChoiceYellow" || name == "UIFight_ChoiceBadWaiter") {
    if (yellowDone) handOver("UIStart", true);
  } else if (name == "UIFight_ChoiceClown") {
    if (yellowDone) handOver("UIWC", true);
  } else if (name == "UIFight_ChoiceWizard") {
    // Halfway through the clip the king's picture gives way to the frog. When the clip ends the
    // wizard is set laughing, and only a full pass of that laugh hands over.
    if (yellowCurrent && t >= 0.5f) {
      setImage(kingPic, false);
      if (kingPic) setShown(kingPic->object().findChild("frog"), true);
    }
    if (yellowDone && !killerIn("Laugh")) {
      setImage(killEnd, false);
      if (killerAnimator) {
        killerAnimator->setEnabled(true);
        killerAnimator->setBool("Attack", false);
        killerAnimator->setTrigger("Laugh");
      }
    }
    if (killerIn("Laugh") && killerAnimator->normalizedTime() >= 1) handOver("UIStart", true);
  } else if (name == "UIFight_WaiterKing" || name == "UIFight_WaiterKingOld") {
    if (!yellowDone) return;
    // The flag and the remembered king let the next assassin panel show the body in start() and
    // slide it away in update().
    UIStart::isHadBody = true;
    rememberFallenKing(killEnd);
    handOver("UIFight_King2", false);
  } else {
    // Either ending clip may be the one playing here, so a full pass of either is enough. A name
    // not listed below leaves next empty, and loadOrMenu() receives it that way.
    const bool killEndDone = killEndAnimator->isInState("killEnd") && t >= 1;
    if (!killEndDone && !yellowDone) return;
    UIStart::isHadBody = true;
    rememberFallenKing(killEnd);
    std::string next;
    if (name == "UIFight_YellowKing" || name == "UIFight_YellowKingOld" ||
        name == "UIFight_YellowKingOldHammer")
      next = "UIFight_King1";
    else if (name == "UIFight")
      next = "UIFight_King";
    handOver(next, false);
  }
}
