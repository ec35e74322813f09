#pragma once

#include "engine/core/component.h"

// On the walking king of a level (or on a sensor object inside his figure): the first door he
// reaches ends his walk, either the door "pos" of the king level or the golden corridor's door,
// which it opens.
class KingWinController : public lb::Component {
  LB_COMPONENT(KingWinController)
 public:
  bool isHadJudge = true;  // the trigger has not fired yet

  void onTriggerEnter(lb::Object& other) override;
  void update() override;

 private:
  void openGoldenDoors();
  // The corridor's door reached the king while a meeting was under way: it opens once the
  // meeting is over.
  bool doorWaits_ = false;
};
