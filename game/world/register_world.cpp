// Makes the world classes and their static flags known by name.
#include "game/world/king_win_controller.h"
#include "game/world/ui_end.h"
#include "game/world/ui_freak_room.h"
#include "game/world/ui_game_win.h"
#include "game/world/ui_wc.h"
#include "game/world/ui_wedding.h"

namespace lookback {
void registerWorldClasses() {
  UIGameWin::staticClass();
  UIWC::staticClass();
  UIWedding::staticClass();
  UIFreakRoom::staticClass();
  UIEnd::staticClass();
  KingWinController::staticClass();
}
}  // namespace lookback
