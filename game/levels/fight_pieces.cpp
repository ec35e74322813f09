#include "game/levels/fight_pieces.h"

#include "engine/ui/ui.h"
#include "game/world/timer_manager.h"

LB_REGISTER(PictureGroup, lb::Component) {
  b.field("parts", &PictureGroup::parts);
}

void PictureGroup::onEnable() {
  apply();
}

void PictureGroup::update() {
  apply();
}

void PictureGroup::apply() {
  const auto* image = object().get<lb::Image>();
  const bool shown = image && image->enabled();
  for (lb::Object* part : parts)
    if (part && part->activeSelf() != shown) part->setActive(shown);
}

LB_REGISTER(ArmSwap, lb::Component) {
  b.field("arm", &ArmSwap::arm).field("piece", &ArmSwap::piece);
}

void ArmSwap::onEnable() {
  apply();
}

void ArmSwap::update() {
  apply();
}

void ArmSwap::apply() {
  if (arm && piece) arm->setEnabled(!piece->activeSelf());
}

LB_REGISTER(FollowShown, lb::Component) {
  b.field("sources", &FollowShown::sources).field("parts", &FollowShown::parts);
}

void FollowShown::onEnable() {
  apply();
}

void FollowShown::update() {
  apply();
}

void FollowShown::apply() {
  bool shown = false;
  for (const lb::Object* source : sources) shown = shown || (source && source->activeSelf());
  for (lb::Object* part : parts)
    if (part && part->activeSelf() != shown) part->setActive(shown);
}

LB_REGISTER(FightStreet, lb::Component) {
  b.field("step", &FightStreet::step).field("wrap", &FightStreet::wrap);
}

void FightStreet::update() {
  if (!TimerManager::isBGAllMove || wrap <= 0) return;
  lb::Vec3 at = object().localPosition();
  at.x -= step;
  if (at.x <= -wrap) at.x += wrap;
  object().setLocalPosition(at);
}
