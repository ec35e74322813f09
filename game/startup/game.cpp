/*
 * Sets the game up on the engine: component classes and static flags are registered by name once
 * per process, a reset puts the run's state back to its start, and a world gets the recipes its
 * sounds are made from.
 */
#include "game/startup/game.h"

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/media/audio/audio.h"
#include "game/host/send_to_android.h"
#include "game/levels/level_common.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"
#include "game/sound/clip_recipes.h"
#include "game/startup/gallery.h"
#include "game/startup/loading.h"
#include "game/world/bg_scroll.h"
#include "game/world/timer_manager.h"
#include "game/world/ui_palace.h"

namespace lookback {

void registerMenuClasses();
void registerLevelsClasses();
void registerWorldClasses();
void registerSoundClasses();
void registerPromoClasses();

void registerGameClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  lb::registerEngineClasses();
  Loading::staticClass();

  TimerManager::staticClass();
  bgScroll::staticClass();
  UIStart::staticClass();
  UIPalace::staticClass();
  AudioSourceManager::staticClass();
  Gallery::staticClass();
  TimerManager::registerStatics();
  UIStart::registerStatics();
  UIPalace::registerStatics();
  FightLevel::registerStatics();
  registerMenuClasses();
  registerLevelsClasses();
  registerWorldClasses();
  registerSoundClasses();
  registerPromoClasses();
}

void resetGameStatics() {
  lb::Statics::get().resetAll();
  SendToAndroid::resetInstance();
  // These pointers are cleared by hand, so that nothing reaches a component of the old world
  // through them.
  AudioSourceManager::instance = nullptr;
  bgScroll::instance = nullptr;
}

void installGameSounds(lb::World& world) {
  // Only the name is passed on, so each clip is made at the default 44100 Hz; an unknown name
  // gives an empty result.
  world.clips().setProvider([](const std::string& name) { return synthesizeClip(name); },
                            clipNames());
}

}  // namespace lookback
