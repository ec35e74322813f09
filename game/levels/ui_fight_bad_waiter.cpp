#include "game/levels/ui_fight_bad_waiter.h"

#include "game/menu/ui_start.h"

LB_REGISTER(UIFight_BadWaiter, GuardLevel) {
  b.field("wine", &UIFight_BadWaiter::wine)
      .field("wineAlpha", &UIFight_BadWaiter::wineAlpha)
      .field("winePosion", &UIFight_BadWaiter::winePosion)
      .field("isWaiterPrefabs", &UIFight_BadWaiter::isWaiterPrefabs);
  GuardLevel::registerOldKingKillEnd(b);
  GuardLevel::registerSingleKing(b);
}

UIFight_BadWaiter::UIFight_BadWaiter() = default;

// Clearing isWaiterPrefabs makes tapsAccepted() refuse taps until onArrival() sets it again.
void UIFight_BadWaiter::afterStart() {
  // An old king with no life left cannot look back; he dies alone once the waiter is there.
  if (isOld() && fill() <= 0) isWaiterPrefabs = false;
  soldierGoneHides(!isOld());
}

void UIFight_BadWaiter::onArrival() {
  // An old king with no life left cannot look back: a tap that lands as the waiter arrives is
  // as idle as those before it, and from the next frame he dies alone.
  isWaiterPrefabs = !(isOld() && fill() <= 0 && !UIStart::isHadDrink);
}

bool UIFight_BadWaiter::preSteps() {
  if (isOld() && fill() <= 0 && !UIStart::isHadDrink && isArrival)
    return oldAgeStep({"singleDie", "singleOldKingDie", "kingOldDie", "kingOldDieBadEnd",
                       "UIFight_WaiterKingOld"});
  moveWineAndPoison();
  return false;
}

void UIFight_BadWaiter::moveWineAndPoison() {
  if (wine && wine->activeSelf() && wine->localPosition().y <= 270) {
    moveBy(wine, {0, 1, 0});
    wine->rect().localScale = wine->rect().localScale + lb::Vec3{0.005f, 0.025f, 0};
    // The colour is written before wineAlpha drops: wine starting at y 0 takes 271 steps and is
    // last drawn at alpha 0.19.
    if (auto* image = wine->get<lb::Image>()) image->color = {1, 1, 1, wineAlpha};
    wineAlpha -= 0.003f;
  }
  if (winePosion && winePosion->activeSelf() && winePosion->localPosition().x >= -1200)
    moveBy(winePosion, {-25, -5, 0});
}

// The props follow from t alone, and later lines override earlier ones: at 0.65 the poison is
// switched on and then off again within one call.
void UIFight_BadWaiter::killEndFrame(float t, bool old) {
  const float poisonAt = old ? 0.38f : 0.42f;
  auto show = [](lb::Object* o, bool shown) {
    if (o) o->setActive(shown);
  };
  if (t >= 0.25f) show(wine, true);
  if (t >= 0.5f) {
    show(wine, false);
    show(winePosion, true);
  }
  if (t >= poisonAt) show(winePosion, true);
  if (t >= 0.6f) show(winePosion, false);
}

std::string UIFight_BadWaiter::killEndNext(bool old) const {
  return old ? "UIFight_WaiterKingOld" : "UIFight_WaiterKing";
}

const std::vector<ChoiceRow>& UIFight_BadWaiter::nextLevels() const {
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::canWin, {{"UIFight_Wizard"}, choice::kWin, {"UIFight_Clown"}, {"UIFight_Clown"}}},
      {choice::always,
       {choice::kGoodWaiterOrWizard, {"UIFight_Woman"}, {"UIFight_King"}, {"UIFight_Clown"}}},
  };
  return rows;
}
