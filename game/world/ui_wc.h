#pragma once

#include "engine/core/component.h"
#include "engine/media/audio/audio.h"

// The crown screen: a crown drops onto the head with a clank, then the way back to the menu.
class UIWC : public lb::Component {
  LB_COMPONENT(UIWC)
 public:
  lb::Object* crown = nullptr;
  lb::AudioClip wcClip;
  bool isCanMove = false;  // the crown may fall
  lb::Object* button = nullptr;
  lb::Object* button_en = nullptr;

  void Return();
  // Called by name a moment after the panel starts: the crown begins to fall.
  void CrownMove();

  void awake() override;
  void start() override;
  void update() override;
};
