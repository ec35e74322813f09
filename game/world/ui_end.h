#pragma once

#include "engine/core/component.h"

// An end notice inside a level panel: a text and a button, in the player's language, that
// start again at the king level.
class UIEnd : public lb::Component {
  LB_COMPONENT(UIEnd)
 public:
  lb::Object* text_cn = nullptr;
  lb::Object* text_en = nullptr;
  lb::Object* button_cn = nullptr;
  lb::Object* button_en = nullptr;

  void ClickReturn();

  void start() override;
};
