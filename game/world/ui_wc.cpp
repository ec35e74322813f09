/*
 * Plays a clip, drops a crown by fixed steps and, when it lands, plays the panel's own sound and
 * shows the button for the system language. awake() starts the clip, start() books CrownMove() for
 * 0.9 seconds later, and update() does nothing until that call sets isCanMove.
 */
#include "game/world/ui_wc.h"

#include "engine/core/world.h"
#include "game/host/send_to_android.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/prefabs.h"

LB_REGISTER(UIWC, lb::Component) {
  b.field("crown", &UIWC::crown)
      .field("wcClip", &UIWC::wcClip)
      .field("isCanMove", &UIWC::isCanMove)
      .field("button", &UIWC::button)
      .field("button_en", &UIWC::button_en)
      .op("Return", &UIWC::Return)
      .op("CrownMove", &UIWC::CrownMove);
}

void UIWC::awake() {
  if (AudioSourceManager* m = AudioSourceManager::instance) {
    m->Stop();
    m->HeadPlay(wcClip);
  }
}

void UIWC::start() {
  invoke("CrownMove", 0.9f);
  SendToAndroid::Instance().SendToAndroidWithItemInfo(
      SendToAndroid::Instance().MissionCompleteScene);
}

void UIWC::update() {
  if (!isCanMove || !crown) return;
  // A fixed step per frame, like the other falling props.
  crown->setLocalPosition(crown->localPosition() + lb::Vec3{45, -30, 0});
  // The crown lands at a y of -20 or lower: from 100 it takes four steps, to 70, 40, 10 and -20.
  if (crown->localPosition().y > -20) return;
  world().destroy(crown);
  // Null makes update() return early from now on, so the landing happens once.
  crown = nullptr;
  // The template leaves the panel's own sound switched off until the crown has landed.
  if (auto* sound = object().get<lb::AudioSource>()) {
    sound->setEnabled(true);
    sound->play();
  }
  const bool chinese = world().systemLanguageChinese();
  if (button) button->setActive(chinese);
  if (button_en) button_en->setActive(!chinese);
}

void UIWC::CrownMove() {
  isCanMove = true;
}

void UIWC::Return() {
  Prefabs::LoadUI("UIStart");
  world().destroy(&object());
}
