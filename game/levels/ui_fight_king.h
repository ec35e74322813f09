#pragma once

#include "game/levels/guard_level.h"

// The king level: the player is the king, and the yellow assassin comes after him. A look-back
// is a gamble (the catch draw), and once the way to the palace is open the king can win by
// reaching the door in the street and walking in. In "UIFight_YellowOld" the old king cannot
// catch anyone and may die alone of old age; "UIFight_Win" is the walk to the door, on which
// no look-back catches either.
class UIFight_king : public CatchDrawLevel {
  LB_COMPONENT(UIFight_king)
 public:
  UIFight_king();

  int WalkIn;

 protected:
  void startExtras() override;
  bool showsAging() const override { return !keepsOwnFace(); }
  bool overlayFollowsKing() const override { return !keepsOwnFace(); }
  bool preSteps() override;
  std::string killEndNext(bool old) const override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  bool attackWaits() const override;
  void onKill() override;
  bool drawSuppressed() const override;

 private:
  bool isOld() const { return isPanel("UIFight_YellowOld"); }
  // The old king and the king on his way to the door keep the face they came with.
  bool keepsOwnFace() const { return isOld() || isPanel("UIFight_Win"); }
  void walkInToWin();
};
