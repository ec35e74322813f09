#pragma once

#include "game/levels/guard_level.h"

// The wizard walks in behind the king with his staff. A look-back that sees him only walking
// freezes him, and against his spell the catch draw decides; once one play of the spell has run
// through, the king turns into a frog and the wizard laughs the run to its end.
class UIFight_Wizard : public CatchDrawLevel {
  LB_COMPONENT(UIFight_Wizard)
 public:
  UIFight_Wizard();

  lb::Image* frog = nullptr;
  bool isFail = false;  // the king is a frog: the laugh is awaited
  float WinTimer = 0;   // how long the laugh has been awaited

 protected:
  bool gaugeHiddenAtStart() const override;
  bool showsAging() const override { return !isPanel("UIFight_ClownOld"); }
  bool preSteps() override;
  void killEndFrame(float t, bool old) override;
  void killEndDone(bool old) override;
  std::string killEndNext(bool old) const override;
  bool afterDrift() override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  bool tapsAccepted() const override;
  void onKill() override { isFail = true; }
};
