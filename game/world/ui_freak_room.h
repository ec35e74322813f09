#pragma once

#include "engine/core/component.h"

// The freak room: shown for a while, then back to the menu by itself.
class UIFreakRoom : public lb::Component {
  LB_COMPONENT(UIFreakRoom)
 public:
  // Called by name when the room has been shown long enough.
  void CloneStart();

  void start() override;
};
