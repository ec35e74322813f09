#pragma once

#include "engine/core/component.h"

// The start-up component of the first scene: hands the promotion list address to the host,
// fixes the frame rate, fits the render resolution to the design and loads the main scene.
class Loading : public lb::Component {
  LB_COMPONENT(Loading)
 public:
  int32_t scaleWidth = 0;
  int32_t scaleHeight = 0;

  void setDesignContentScale(int _designWidth, int _designHeight);
  static std::string promotionListAddress();

  void onEnable() override;
  void start() override;
};
