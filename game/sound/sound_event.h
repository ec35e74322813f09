#pragma once

#include "engine/core/component.h"

// Sits on an animated character: its clips' events name these hooks, and each hook plays its
// own sound once on the sound manager's getPoint channel (so a level's GetPointStop cuts it).
class SoundEvent : public lb::Component {
  LB_COMPONENT(SoundEvent)
 public:
  lb::AudioClip wearHat, eyeMove, sniff, drink, kick, oldDie, wearClother, walk, laugh1, laugh2,
      laugh3, ding;

  void WearHat();
  void EyeMove();
  void Sniff();
  void Drink();
  void Kick();
  void OldDie();
  void WearClother();
  void Walk();
  void Laugh1();
  void Laugh2();
  void Laugh3();
  void Ding();
};
