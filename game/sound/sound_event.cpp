/*
 * Lets animation events on a character play one-shot sounds. Registration ties every clip field
 * and every hook to a name, so data can fill the clips and clip events can call the hooks. Each
 * hook hands its own clip to one shared helper, which passes it to the current sound manager.
 */
#include "game/sound/sound_event.h"

#include "game/sound/audio_source_manager.h"

// These strings are the contract with the data that names them, odd spellings such as
// "WearClother" included: a rename here must be made there too.
LB_REGISTER(SoundEvent, lb::Component) {
  b.field("wearHat", &SoundEvent::wearHat)
      .field("eyeMove", &SoundEvent::eyeMove)
      .field("sniff", &SoundEvent::sniff)
      .field("drink", &SoundEvent::drink)
      .field("kick", &SoundEvent::kick)
      .field("oldDie", &SoundEvent::oldDie)
      .field("wearClother", &SoundEvent::wearClother)
      .field("walk", &SoundEvent::walk)
      .field("laugh1", &SoundEvent::laugh1)
      .field("laugh2", &SoundEvent::laugh2)
      .field("laugh3", &SoundEvent::laugh3)
      .field("ding", &SoundEvent::ding)
      .op("WearHat", &SoundEvent::WearHat)
      .op("EyeMove", &SoundEvent::EyeMove)
      .op("Sniff", &SoundEvent::Sniff)
      .op("Drink", &SoundEvent::Drink)
      .op("Kick", &SoundEvent::Kick)
      .op("OldDie", &SoundEvent::OldDie)
      .op("WearClother", &SoundEvent::WearClother)
      .op("Walk", &SoundEvent::Walk)
      .op("Laugh1", &SoundEvent::Laugh1)
      .op("Laugh2", &SoundEvent::Laugh2)
      .op("Laugh3", &SoundEvent::Laugh3)
      .op("Ding", &SoundEvent::Ding);
}

namespace {
// Without a sound manager the request is dropped, so a figure can still animate in a scene that
// has none.
void point(const lb::AudioClip& clip) {
  if (AudioSourceManager* m = AudioSourceManager::instance) m->GetPointPlay(clip);
}
}  // namespace

void SoundEvent::WearHat() {
  point(wearHat);
}
void SoundEvent::EyeMove() {
  point(eyeMove);
}
void SoundEvent::Sniff() {
  point(sniff);
}
void SoundEvent::Drink() {
  point(drink);
}
void SoundEvent::Kick() {
  point(kick);
}
void SoundEvent::OldDie() {
  point(oldDie);
}
void SoundEvent::WearClother() {
  point(wearClother);
}
void SoundEvent::Walk() {
  point(walk);
}
void SoundEvent::Laugh1() {
  point(laugh1);
}
void SoundEvent::Laugh2() {
  point(laugh2);
}
void SoundEvent::Laugh3() {
  point(laugh3);
}
void SoundEvent::Ding() {
  point(ding);
}
