// Makes the levels classes and their static flags known by name.
#include "game/levels/fight_pieces.h"
#include "game/levels/guard_level.h"
#include "game/levels/level_common.h"
#include "game/levels/ui_clown.h"
#include "game/levels/ui_fight.h"
#include "game/levels/ui_fight_bad_waiter.h"
#include "game/levels/ui_fight_good_waiter.h"
#include "game/levels/ui_fight_king.h"
#include "game/levels/ui_fight_king1.h"
#include "game/levels/ui_fight_wizard.h"
#include "game/levels/ui_fight_woman.h"

namespace lookback {
// No result is kept, so the calls matter only for their effect. FightLevel stands first, and
// CatchDrawLevel comes before UIClown, which derives from it. Nothing here finds classes by
// itself: a class added to the levels needs its own line to be covered by this function.
void registerLevelsClasses() {
  FightLevel::staticClass();
  UIFight::staticClass();
  GuardLevel::staticClass();
  CatchDrawLevel::staticClass();
  UIFight_BadWaiter::staticClass();
  UIFight_king::staticClass();
  UIFight_king1::staticClass();
  UIFight_GoodWaiter::staticClass();
  GoldenCorridorView::staticClass();
  UIFight_Wizard::staticClass();
  UIFight_Woman::staticClass();
  UIClown::staticClass();
  PictureGroup::staticClass();
  ArmSwap::staticClass();
  FollowShown::staticClass();
  FightStreet::staticClass();
}
}  // namespace lookback
