#pragma once

#include "engine/core/component.h"

namespace lb {
class Animator;
class Image;
}  // namespace lb

// The win screen: the king walks through the inner palace while the strip scrolls past, the
// screen whitens, and the king is shown on his throne with the way back to the menu.
class UIGameWin : public lb::Component {
  LB_COMPONENT(UIGameWin)
 public:
  lb::Object* adytum = nullptr;  // the inner-palace strip
  bool isCanMove = true;
  bool isChage = true;   // the strip still descends while it moves
  bool isChage1 = true;  // the last stretch is still to come
  lb::Animator* kingAnimator = nullptr;
  lb::Image* whitePic = nullptr;
  bool isCanWhite = false;
  lb::Object* sit = nullptr;
  lb::Object* kingSit = nullptr;
  float timer = 0;  // seconds since the white fade began
  lb::Object* button = nullptr;
  lb::Object* button_en = nullptr;

  // The return button: this ending counts as reached only when the player leaves through it.
  void Return();

  void start() override;
  void update() override;
};
