#pragma once

#include "engine/core/component.h"

// The palace hub. Its static flags remember the meetings of the current run.
class UIPalace : public lb::Component {
  LB_COMPONENT(UIPalace)
 public:
  static bool isHadMeetPrincess;
  static bool isHadMeetMinister;
  static bool isHadMeetYellowWaiter;

  static void registerStatics();
};
