/*
 * Calls the registration function of each engine module in turn: interface, animation, tweens,
 * physics, audio and GIF playback.
 */
#include "engine/core/engine.h"

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/media/audio/audio.h"
#include "engine/media/gif/gif_player.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"

namespace lb {

void registerEngineClasses() {
  registerUiClasses();
  registerAnimClasses();
  registerTweenClasses();
  registerPhysicsClasses();
  registerAudioClasses();
  registerGifClasses();
}

}  // namespace lb
