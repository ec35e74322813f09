#pragma once

#include "game/levels/guard_level.h"

// A woman walks in behind the king. Every look-back catches her; if the king lets her finish
// her approach he is taken, three glasses rise to the couple and the run ends at the wedding.
class UIFight_Woman : public GuardLevel {
  LB_COMPONENT(UIFight_Woman)
 public:
  UIFight_Woman();

  lb::Image* wine = nullptr;
  lb::Image* wine1 = nullptr;
  lb::Image* wine2 = nullptr;
  float wineAlpha = 1;
  float wineAlpha1 = 1;
  float wineAlpha2 = 1;
  lb::Vec3 oldwine;
  lb::Vec3 oldwine1;
  lb::Vec3 oldwine2;

 protected:
  void startExtras() override;
  bool gaugeHiddenAtStart() const override;
  // The overlay is drawn here, before the glasses, so that a full gauge can clear it.
  bool showsAging() const override { return false; }
  bool preSteps() override;
  void killEndFrame(float t, bool old) override;
  void killEndDone(bool old) override;
  std::string killEndNext(bool old) const override;
  void captureEndWorld() override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  bool attackWaits() const override { return true; }

 private:
  void clearAging();
  void showGlasses(bool shown);
};
