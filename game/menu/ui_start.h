#pragma once

#include "engine/core/component.h"

// The menu panel. Its static flags steer the levels of a run.
class UIStart : public lb::Component {
  LB_COMPONENT(UIStart)
 public:
  static bool isCanPlay;
  static bool isStartPlay;
  static bool isNewGame;
  static bool isHadBody;
  static bool isHaveLoadRed;
  static bool isHadDrink;
  static int skeleton;

  static void registerStatics();
};
