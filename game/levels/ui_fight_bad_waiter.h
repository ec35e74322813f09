#pragma once

#include "game/levels/guard_level.h"

// The bad waiter brings the king a glass of wine with poison in it. Every look-back catches
// him; if the king does not look back in time he drinks, dies, and the story goes back to an
// assassin level. In "UIFight_BadWaiterOld" the old king may also die alone of old age.
class UIFight_BadWaiter : public GuardLevel {
  LB_COMPONENT(UIFight_BadWaiter)
 public:
  UIFight_BadWaiter();

  lb::Object* wine = nullptr;
  float wineAlpha = 1;
  lb::Object* winePosion = nullptr;
  bool isWaiterPrefabs = true;

 protected:
  void afterStart() override;
  bool showsAging() const override { return !isOld(); }
  bool overlayFollowsKing() const override { return !isOld(); }
  bool preSteps() override;
  void killEndFrame(float t, bool old) override;
  std::string killEndNext(bool old) const override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  bool tapsAccepted() const override { return isWaiterPrefabs; }
  void onArrival() override;

 private:
  bool isOld() const { return isPanel("UIFight_BadWaiterOld"); }
  void moveWineAndPoison();
};
