#pragma once

#include "game/levels/guard_level.h"

// The second king level: the king who killed the yellow king now rules, and a new assassin
// comes after him. Every look-back is a catch draw; an early catch is written to the log.
// A kill sends the story back to an assassin level.
class UIFight_king1 : public CatchDrawLevel {
  LB_COMPONENT(UIFight_king1)
 public:
  UIFight_king1();

 protected:
  bool preSteps() override;
  std::string killEndNext(bool old) const override;
  const std::vector<ChoiceRow>& nextLevels() const override;

 private:
  bool isHadLoggedOldAge_ = false;
};
