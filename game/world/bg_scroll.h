#pragma once

#include "engine/core/component.h"

namespace lb {
class Image;
}

// Slides the texture of its picture sideways; levels pause it with `stop`.
class bgScroll : public lb::Component {
  LB_COMPONENT(bgScroll)
 public:
  static bgScroll* instance;
  lb::Image* material = nullptr;
  float x = 0;
  float speed = 0.05f;
  bool stop = false;

  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;
};
