#pragma once

#include "game/levels/guard_level.h"

// The clown juggles his way in behind the king. The catch draw decides a look-back, and a king
// already weak when the clown came can catch him no more; eight seconds of attack and the crown
// flies off to him. In "UIFight_ClownOld" the old king may also die of age, with the same end.
class UIClown : public CatchDrawLevel {
  LB_COMPONENT(UIClown)
 public:
  UIClown();

  lb::Object* crown = nullptr;

 protected:
  void afterStart() override;
  bool showsAging() const override { return !isOld(); }
  bool overlayFollowsKing() const override { return !isOld(); }
  bool preSteps() override;
  void killEndFrame(float t, bool old) override;
  void killEndDone(bool old) override;
  std::string killEndNext(bool old) const override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  bool attackWaits() const override;
  bool drawSuppressed() const override { return isLimitAttack; }

 private:
  bool isOld() const { return isPanel("UIFight_ClownOld"); }
  void oldAgeDeath();
  void showCrown();
};
