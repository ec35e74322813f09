#include "game/levels/ui_fight_woman.h"

#include <initializer_list>

#include "engine/core/world.h"
#include "game/levels/level_helpers.h"
#include "game/menu/ui_start.h"
#include "game/sound/audio_source_manager.h"

LB_REGISTER(UIFight_Woman, GuardLevel) {
  b.field("wine", &UIFight_Woman::wine)
      .field("wine1", &UIFight_Woman::wine1)
      .field("wine2", &UIFight_Woman::wine2)
      .field("wineAlpha", &UIFight_Woman::wineAlpha)
      .field("wineAlpha1", &UIFight_Woman::wineAlpha1)
      .field("wineAlpha2", &UIFight_Woman::wineAlpha2)
      .field("oldwine", &UIFight_Woman::oldwine)
      .field("oldwine1", &UIFight_Woman::oldwine1)
      .field("oldwine2", &UIFight_Woman::oldwine2);
  GuardLevel::registerRedPic(b);
}

namespace {

// Where the woman's approach ends, beside the king.
constexpr lb::Vec3 kCouple{-10, -91, 0};

lb::Vec3 positionOf(const lb::Image* image) {
  return image ? image->object().localPosition() : lb::Vec3{};
}

// One frame of a glass rising from the toast: up one unit and fading, back to its start
// opaque once it has reached its top.
void riseGlass(lb::Image* glass, float top, lb::Vec3 home, float& alpha) {
  if (!glass || !levels::isShown(&glass->object())) return;
  lb::Object& o = glass->object();
  if (o.localPosition().y >= top) {
    o.setLocalPosition(home);
    glass->color = {1, 1, 1, 1};
    alpha = 1;
  } else {
    o.setLocalPosition(o.localPosition() + lb::Vec3{0, 1, 0});
    glass->color = {1, 1, 1, alpha};
    alpha -= 0.003f;
  }
}

}  // namespace

UIFight_Woman::UIFight_Woman() {
  traits.walkInEnd = 140;
  traits.attackCompletesWithClip = true;
  // The king stays to be taken by her; the scene of the two of them follows.
  traits.killHidesKing = false;
  traits.killSound = false;
  traits.killEndEmptiesDungeon = false;
  traits.killEndClearsCanWin = false;
  traits.hideArmWhileCaught = false;
}

void UIFight_Woman::startExtras() {
  oldwine = positionOf(wine);
  oldwine1 = positionOf(wine1);
  oldwine2 = positionOf(wine2);
}

bool UIFight_Woman::gaugeHiddenAtStart() const {
  return UIStart::isHadDrink;
}

bool UIFight_Woman::preSteps() {
  const int k = static_cast<int>(fill() * 10.0f);
  if (k >= 0 && k <= 8)
    agingStep();
  else
    clearAging();
  riseGlass(wine, 480, oldwine, wineAlpha);
  riseGlass(wine1, 470, oldwine1, wineAlpha1);
  riseGlass(wine2, 460, oldwine2, wineAlpha2);
  return false;
}

// A king refilled to a full life shows no age at all.
void UIFight_Woman::clearAging() {
  const lb::Color clear{1, 1, 1, 0};
  for (auto* list : {&BreakAll, &BreakAllBack})
    for (lb::Image* image : *list)
      if (image) image->color = clear;
  for (lb::Image* image : {hair, eyebrow, hairBack, eyebrowBack})
    if (image) image->color = clear;
}

void UIFight_Woman::showGlasses(bool shown) {
  for (lb::Image* glass : {wine, wine1, wine2})
    if (glass) glass->object().setActive(shown);
}

// Her approach: the scene slides in beside the king, settles there and the glasses rise.
void UIFight_Woman::killEndFrame(float t, bool /*old*/) {
  if (!killEnd) return;
  lb::Object& scene = killEnd->object();
  if (scene.localPosition().x < kCouple.x) moveBy(&scene, {9, 0.6f, 0});
  if (t >= 0.35f && scene.localPosition().y > kCouple.y)
    scene.setLocalPosition(lb::lerp(scene.localPosition(), kCouple, 0.2f));
  if (t >= 0.5f) {
    showGlasses(true);
    scene.setLocalPosition(kCouple);
  }
}

void UIFight_Woman::killEndDone(bool old) {
  showGlasses(false);
  setWorldScrolling(true);
  if (auto* sound = AudioSourceManager::instance) sound->Stop();
  isWin = false;
  endStory(killEndNext(old), "isCanStory3");
}

std::string UIFight_Woman::killEndNext(bool /*old*/) const {
  return "UIWeeding";
}

void UIFight_Woman::captureEndWorld() {
  GuardLevel::captureEndWorld();
  UIStart::isNewGame = false;
}

const std::vector<ChoiceRow>& UIFight_Woman::nextLevels() const {
  static const std::vector<ChoiceRow> rows = {
      choice::meetingRow(),
      choice::oldKingRow(),
      {choice::canWin, {choice::kWizard, {"UIFight_BadWaiter"}, {"UIFight_Clown"}}},
      {choice::always,
       {{"UIFight_BadWaiter"}, choice::kGoodWaiterOrWizard, {"UIFight_King"}, {"UIFight_Clown"}}},
  };
  return rows;
}
