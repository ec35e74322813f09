#pragma once

#include "engine/core/component.h"

// The wedding screen: the wedding, then the couple's home with the way back to the menu.
class UIWedding : public lb::Component {
  LB_COMPONENT(UIWedding)
 public:
  lb::Object* weddingHome = nullptr;
  lb::Object* flower1 = nullptr;
  lb::Object* flower2 = nullptr;
  lb::Object* Chopsticks = nullptr;
  lb::Object* button = nullptr;
  lb::Object* button_en = nullptr;

  void Return();
  // Called by name a few seconds after the panel starts.
  void WeddingHome();

  void start() override;
};
