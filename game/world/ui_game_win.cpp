/*
 * Plays the win ending in phases driven by update(): adytum slides left until its x reaches -1100,
 * a white image fades in for about a second, then the seated king and a button take over. The
 * phases hand over through isCanMove, isCanWhite and timer, which update() tests in that order
 * every frame. start() silences the music and reports the finished mission once; Return() loads
 * the menu, sets isCanStory2 and removes the panel.
 */
#include "game/world/ui_game_win.h"

#include "engine/anim/animator.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/ui/ui.h"
#include "game/host/send_to_android.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"

LB_REGISTER(UIGameWin, lb::Component) {
  b.field("adytum", &UIGameWin::adytum)
      .field("isCanMove", &UIGameWin::isCanMove)
      .field("isChage", &UIGameWin::isChage)
      .field("isChage1", &UIGameWin::isChage1)
      .field("kingAnimator", &UIGameWin::kingAnimator)
      .field("whitePic", &UIGameWin::whitePic)
      .field("isCanWhite", &UIGameWin::isCanWhite)
      .field("sit", &UIGameWin::sit)
      .field("kingSit", &UIGameWin::kingSit)
      .field("timer", &UIGameWin::timer)
      .field("button", &UIGameWin::button)
      .field("button_en", &UIGameWin::button_en)
      .op("Return", &UIGameWin::Return);
}

void UIGameWin::start() {
  if (AudioSourceManager::instance) AudioSourceManager::instance->Stop();
  SendToAndroid::Instance().SendToAndroidWithItemInfo(
      SendToAndroid::Instance().MissionCompleteScene);
}

void UIGameWin::update() {
  if (isCanMove && adytum) {
    // Fixed steps per frame: the walk is paced by frames, not by the clock.
    auto move = [this](lb::Vec3 by) { adytum->setLocalPosition(adytum->localPosition() + by); };
    float x = adytum->localPosition().x;
    if (x > 750) {
      move({-3, 0, 0});
    } else if (x < 750 && isChage) {
      move({-2, -0.43f, 0});
    }
    // x is read again because the step above may have crossed the threshold: from -999 it leads to
    // -1001, and the last stretch then begins in the same frame with a second step to -1003.
    x = adytum->localPosition().x;
    if (x <= -1000 && isChage1) {
      isChage = false;
      move({-2, 0, 0});
    }
    x = adytum->localPosition().x;
    if (x <= -1100) {
      isCanMove = false;
      isChage1 = false;
      isCanWhite = true;
      if (kingAnimator) kingAnimator->setEnabled(false);
    }
  }
  if (isCanWhite) {
    timer += world().deltaTime();
    // Blending towards the same colour at full opacity: only the alpha moves, a tenth of the
    // remaining way each frame.
    if (whitePic) whitePic->color.a = lb::lerp(whitePic->color.a, 1.0f, 0.1f);
  }
  if (timer >= 1) {
    isCanWhite = false;
    if (whitePic) whitePic->setEnabled(false);
    if (kingAnimator) kingAnimator->object().setActive(false);
    if (sit) sit->setActive(true);
    if (kingSit) kingSit->setActive(true);
    const bool chinese = world().systemLanguageChinese();
    if (button) button->setActive(chinese);
    if (button_en) button_en->setActive(!chinese);
    // Back at zero with isCanWhite off, timer cannot reach 1 again, so this block runs once.
    timer = 0;
  }
}

void UIGameWin::Return() {
  Prefabs::LoadUI("UIStart");
  world().prefs().setInt("isCanStory2", 1);
  world().destroy(&object());
}
