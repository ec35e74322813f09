#include "game/menu/ui_start.h"

#include "engine/core/statics.h"

bool UIStart::isCanPlay = false;
bool UIStart::isStartPlay = false;
bool UIStart::isNewGame = false;
bool UIStart::isHadBody = false;
bool UIStart::isHaveLoadRed = true;
bool UIStart::isHadDrink = false;
int UIStart::skeleton = 0;

LB_REGISTER(UIStart, lb::Component) {}

void UIStart::registerStatics() {
  auto& s = lb::Statics::get();
  s.add("UIStart", "isCanPlay", &isCanPlay);
  s.add("UIStart", "isStartPlay", &isStartPlay);
  s.add("UIStart", "isNewGame", &isNewGame);
  s.add("UIStart", "isHadBody", &isHadBody);
  s.add("UIStart", "isHaveLoadRed", &isHaveLoadRed);
  s.add("UIStart", "isHadDrink", &isHadDrink);
  s.add("UIStart", "skeleton", &skeleton);
}
