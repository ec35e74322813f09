#include "game/sound/audio_source_manager.h"
#include "game/sound/sound_event.h"

// Makes the sound classes known by name (templates and clip events name them).
namespace lookback {
void registerSoundClasses() {
  AudioSourceManager::staticClass();
  SoundEvent::staticClass();
}
}  // namespace lookback
