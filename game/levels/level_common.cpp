/*
 * Drives the caught-intruder sequence as a chain of one-way flags, advanced once per frame, and
 * supplies the heart, language, icon and panel helpers around it. captureStep walks the soldier in
 * and out, raises the dungeon and throws the body until it sets isCanNext. captureEndStep then
 * counts its own timer while the dungeon sinks, and finishCapture resets the display and restarts
 * the world. Derived levels call these in that order and adjust them through CaptureRules and the
 * virtual hooks. The fallen king's look is static, so it outlasts the level that stored it.
 */
#include "game/levels/level_common.h"

#include <algorithm>

#include "engine/anim/tween.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "game/levels/figure_look.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/lives.h"
#include "game/startup/prefabs.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"

using namespace levels;

// The strings are the names under which fields are bound, so renaming a member must leave its
// string alone. deadTwoRig is not bound here, and captureStep tests it before each use.
LB_REGISTER_ABSTRACT(FightLevel, lb::Component) {
  b.field("loadRed", &FightLevel::loadRed)
      .field("killerAnimator", &FightLevel::killerAnimator)
      .field("kingAnimator", &FightLevel::kingAnimator)
      .field("kingPic", &FightLevel::kingPic)
      .field("killerPic", &FightLevel::killerPic)
      .field("shoulder", &FightLevel::shoulder)
      .field("killerAll", &FightLevel::killerAll)
      .field("dead", &FightLevel::dead)
      .field("deadTwo", &FightLevel::deadTwo)
      .field("solider", &FightLevel::solider)
      .field("soliderAnimator", &FightLevel::soliderAnimator)
      .field("dilao", &FightLevel::dilao)
      .field("LeftUp", &FightLevel::LeftUp)
      .field("ScreenTip", &FightLevel::ScreenTip)
      .field("ScreenTip_en", &FightLevel::ScreenTip_en)
      .field("progressTip", &FightLevel::progressTip)
      .field("progressTip_en", &FightLevel::progressTip_en)
      .field("circle", &FightLevel::circle)
      .field("killEndAnimator", &FightLevel::killEndAnimator)
      .field("killEnd", &FightLevel::killEnd)
      .field("deadKing", &FightLevel::deadKing)
      .field("caughtBanner", &FightLevel::caughtBanner)
      .field("heart", &FightLevel::heart)
      .field("heartCount", &FightLevel::heartCount)
      .field("hit", &FightLevel::hit)
      .field("deadMuisc", &FightLevel::deadMuisc)
      .field("walkClip", &FightLevel::walkClip)
      .field("hitClip", &FightLevel::hitClip)
      .field("kick", &FightLevel::kick)
      .field("speed", &FightLevel::speed)
      .field("successTimer", &FightLevel::successTimer)
      .field("timer", &FightLevel::timer)
      .field("isGameStartMove", &FightLevel::isGameStartMove)
      .field("isScreenTip", &FightLevel::isScreenTip)
      .field("isWin", &FightLevel::isWin)
      .field("deadTimer", &FightLevel::deadTimer)
      .field("isSoliderMove", &FightLevel::isSoliderMove)
      .field("isSoliderReback", &FightLevel::isSoliderReback)
      .field("isSoliderGo1", &FightLevel::isSoliderGo1)
      .field("isSoliderGo", &FightLevel::isSoliderGo)
      .field("isDiLaoMove", &FightLevel::isDiLaoMove)
      .field("isCanNext", &FightLevel::isCanNext)
      .field("timerNext", &FightLevel::timerNext)
      .field("isHitMuisc1", &FightLevel::isHitMuisc1)
      .field("isDeadMuisc", &FightLevel::isDeadMuisc)
      .field("isDeadMuisc1", &FightLevel::isDeadMuisc1)
      .field("isWalkHadPlay", &FightLevel::isWalkHadPlay)
      .field("isKickPlay", &FightLevel::isKickPlay)
      .op("heartHave", &FightLevel::heartHave);
}

std::string FightLevel::fallenKing;

void FightLevel::registerStatics() {
  lb::Statics::get().add("FightLevel", "fallenKing", &fallenKing);
}

// The child "King" of the scene wins over kingPic. With neither present, fallenKing keeps the look
// stored earlier.
void FightLevel::rememberFallenKing(const lb::Image* scene) {
  const lb::Object* king = scene ? scene->object().findChild("King") : nullptr;
  if (!king && kingPic) king = &kingPic->object();
  if (king) fallenKing = figureLook::of(*king);
}

void FightLevel::showFallenKing() {
  setImage(deadKing, true);
  if (!deadKing) return;
  if (lb::Object* body = deadKing->object().findChild("Limp")) figureLook::dress(*body, fallenKing);
}

int FightLevel::storedHearts() const {
  return world().prefs().getInt("HeartNum");
}

void FightLevel::spendLife() {
  lives::spendLife(world().prefs());
}

// With 2 lives stored, entries 0 and 1 show and the others hide. The clamp affects only the row:
// showHeartCount writes the stored number as it is, so 7 lives read "7" beside five hearts.
void FightLevel::heartHave() {
  const int shown = std::clamp(storedHearts(), 0, 5);
  for (std::size_t i = 0; i < heart.size(); ++i) setShown(heart[i], static_cast<int>(i) < shown);
}

void FightLevel::showHeartCount() {
  if (heartCount) heartCount->text = std::to_string(storedHearts());
}

bool FightLevel::chinese() const {
  return world().systemLanguageChinese();
}

void FightLevel::showForLanguage(lb::Object* cn, lb::Object* en, bool show) {
  setShown(chinese() ? cn : en, show);
}

// Both plates are set on each call, so a plate left on from the other language is switched off.
void FightLevel::showBanner(lb::Object* banner) {
  setShown(banner, true);
  if (!banner) return;
  const bool cn = chinese();
  if (lb::Object* text = banner->findChild("Text")) setImage(text->get<lb::Image>(), cn);
  if (lb::Object* text = banner->findChild("Text_en")) setImage(text->get<lb::Image>(), !cn);
}

// The two flags have opposite senses: `stop` is true when the world stands, isBGAllMove is true
// when it moves. Change them together here, or the background and the things that follow
// isBGAllMove fall out of step.
void FightLevel::setWorldScrolling(bool scrolling) {
  if (bgScroll::instance) bgScroll::instance->stop = !scrolling;
  TimerManager::isBGAllMove = scrolling;
}

// Reads bgScroll alone; without an instance the answer is false, whatever isBGAllMove holds.
bool FightLevel::worldStopped() const {
  return bgScroll::instance && bgScroll::instance->stop;
}

// The step is per call, not per second: from 1 to 1.5 takes about 50 frames, so the pulse follows
// the frame rate.
void FightLevel::pulseCircle() {
  if (!circle) return;
  auto pulse = [this] {
    lb::Vec3& s = circle->rect().localScale;
    s = s + lb::Vec3{0.01f, 0.01f, 0.01f};
    if (s.x >= 1.5f) s = {1, 1, 1};
  };
  if (ScreenTip && ScreenTip->activeSelf()) pulse();
  if (ScreenTip_en && ScreenTip_en->activeSelf()) pulse();
}

void FightLevel::moveBy(lb::Object* o, lb::Vec3 delta) {
  if (o) o->setLocalPosition(o->localPosition() + delta);
}

// `alpha` belongs to the caller and carries the fade from frame to frame. It loses 0.005 a call,
// so from 1 it reaches 0 after about 200 calls, which is 200 units of rise at step 1 and 300 at
// step 1.5.
void FightLevel::floatIcon(lb::Image* icon, float step, lb::Vec3 home, float& alpha) {
  if (!icon) return;
  lb::Object& o = icon->object();
  if (o.localPosition().y >= 400) {
    o.setLocalPosition(home);
    icon->color = {1, 1, 1, 1};
    alpha = 1;
  } else {
    moveBy(&o, {0, step, 0});
    icon->color = {1, 1, 1, alpha};
    alpha -= 0.005f;
  }
}

void FightLevel::floatMusicIcons(const lb::Object* stand, bool& isMusicMove, MusicIcon first,
                                 MusicIcon second) {
  // Tested before the flag, so a hidden stand pose also clears the caller's isMusicMove, and the
  // icons stay still until it is set again.
  if (!isShown(stand)) {
    isMusicMove = false;
    return;
  }
  if (!isMusicMove) return;
  floatIcon(first.icon, 1, first.home, first.alpha);
  floatIcon(second.icon, 1.5f, second.home, second.alpha);
}

// LoadUI runs inside the condition, so a successful load needs nothing more. The comparison with
// "UIStart" keeps a failed menu load from being tried a second time.
void FightLevel::loadOrMenu(const std::string& next) {
  if (next.empty() || (!Prefabs::LoadUI(next) && next != "UIStart")) {
    world().log("the story cannot go on to " + (next.empty() ? std::string("any panel") : next) +
                "; back to the menu");
    Prefabs::LoadUI("UIStart");
  }
}

bool FightLevel::soldierReached() const {
  return solider && solider->localPosition().x >= -300;
}

bool FightLevel::captureStep(const CaptureRules& rules) {
  const float dt = world().deltaTime();
  // Relies on deadTimer being exactly 0 in the first frame, before the time is added below;
  // nothing in the sequence sets it back.
  auto* sound = AudioSourceManager::instance;
  // The capture's beat: the ribbon comes with the catch and stays until the dungeon rises.
  if (deadTimer == 0) showBanner(caughtBanner);
  deadTimer += dt;

  // isSoliderMove ends the walk in at the pick-up; without it the soldier would be pushed both
  // ways at once. isWalkHadPlay limits the walking sound to one start.
  if (deadTimer > 0.5f && isSoliderMove) {
    moveBy(solider, {rules.soldierSpeed * dt, 0, 0});
    if (!isWalkHadPlay) {
      if (sound) sound->GetPointPlay(walkClip);
      isWalkHadPlay = true;
    }
  }
  // This may hold for several frames while he is still near the pick-up point; repeating the
  // assignments changes nothing. Once he has moved away, isSoliderReback alone keeps him going.
  if (soldierReached()) {
    if (killerPic) killerPic->setEnabled(false);
    setShown(dead, true);
    isSoliderMove = false;
    isSoliderReback = true;
    if (soliderAnimator) soliderAnimator->setBool("Back", true);
  }
  if (isSoliderReback) {
    // The intruder is hung under the soldier once, so moving the soldier moves both. From x -300
    // to -878 at 500 units per second takes about 1.2 s.
    if (killerAll && solider && killerAll->parent() != solider) killerAll->setParent(solider, true);
    moveBy(solider, {-500 * dt, 0, 0});
    isSoliderGo1 = true;
  }
  // isSoliderGo1 proves he has already turned back; position alone would also match a soldier
  // still waiting that far to the left before his walk in.
  if (solider && solider->localPosition().x <= -878 && isSoliderGo1) {
    if (sound) sound->GetPointStop();
    if (kingPic) setShown(&kingPic->object(), false);
    onSoldierGone();
    isSoliderGo = true;
    isSoliderGo1 = false;
  }
  if (isSoliderGo) {
    // isKickPlay is shared with the throw below, so whichever place comes first uses up the single
    // kick sound.
    if (rules.kickWhenDungeonStarts && isKickPlay) {
      if (sound) sound->EnemyPlay(kick);
      isKickPlay = false;
    }
    setShown(dilao, true);
    // isDiLaoMove lets the rise start once; otherwise each frame would add another 2729 to a
    // target taken from the current position.
    if (!isDiLaoMove && dilao) {
      setShown(LeftUp, false);
      setShown(caughtBanner, false);
      const lb::Vec3 at = dilao->localPosition();
      world().tweens().localMove(dilao, {at.x, at.y + 2729, 0}, 0.4f);
      isDiLaoMove = true;
    }
    whileDungeonShown();
    if (deadTwo) {
      auto* tween = deadTwo->get<lb::TweenComponent>();
      // The throw goes by the body's x. At -200 it is sent right and upwards (60, 15); from -150
      // to 50 it drops (21, -50) with gravity and its collider on; past 50 it has landed and
      // isCanNext is set. Velocity is written anew each frame, so a speed change elsewhere does
      // not last while this runs.
      if (deadTwo->localPosition().x <= 50) {
        if (isKickPlay) {
          if (sound) sound->EnemyPlay(kick);
          isKickPlay = false;
        }
        if (tween) tween->setEnabled(true);
        if (deadTwo->localPosition().x >= -150) {
          if (auto* box = deadTwo->get<lb::BoxCollider>()) box->setEnabled(true);
          if (deadTwoRig) {
            deadTwoRig->useGravity = true;
            deadTwoRig->velocity = {21, -50, 0};
          }
          isDeadMuisc = true;
        } else if (deadTwoRig) {
          deadTwoRig->velocity = {60, 15, 0};
        }
      } else {
        if (tween) tween->setEnabled(false);
        UIStart::isCanPlay = false;
        isCanNext = true;
        isSoliderGo = false;
      }
    }
  }
  // isDeadMuisc stays set, so isDeadMuisc1 is what keeps the clip from restarting every frame.
  if (isDeadMuisc && isDeadMuisc1) {
    if (sound) {
      sound->Stop();
      sound->Play(deadMuisc);
    }
    isDeadMuisc1 = false;
  }
  // The steps above run in both phases; only what follows is limited to the early one. With the
  // default 1.5, a frame at 1.2 s returns false and the caller's frame goes on, while one at 1.6 s
  // returns true.
  if (deadTimer > rules.earlyPhaseSeconds) return true;
  if (rules.hideArmEarly) setShown(shoulder, false);
  if (kingAnimator) kingAnimator->setEnabled(false);
  captureEarlyFrame();
  return false;
}

bool FightLevel::captureEndStep() {
  timerNext += world().deltaTime();
  // Lowers by the same 2729 that captureStep raised, measured from the current position, so the
  // 0.4 s rise must be over by now. Clearing isDiLaoMove makes this happen once.
  if (timerNext >= 1.5f && isDiLaoMove) {
    if (dilao) {
      const lb::Vec3 at = dilao->localPosition();
      world().tweens().localMove(dilao, {at.x, at.y - 2729, 0}, 0.5f);
    }
    isDiLaoMove = false;
    setShown(deadTwo, false);
  }
  // Hands over 0.4 s after the 0.5 s descent begins; finishCapture then hides the dungeon.
  if (timerNext < 1.9f) return false;
  timerNext = 0;
  return true;
}

void FightLevel::finishCapture() {
  isCanNext = false;
  setShown(dilao, false);
  isSoliderGo = false;
  setWorldScrolling(true);
  setShown(ScreenTip, false);
  setShown(ScreenTip_en, false);
}
