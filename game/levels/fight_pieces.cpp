#include "game/levels/fight_pieces.h"

#include <algorithm>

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
  std::size_t at = 0;
  while (at <= sources.size() && !shown) {
    const std::size_t end = std::min(sources.find(';', at), sources.size());
    const std::string path = sources.substr(at, end - at);
    const lb::Object* source = path.empty() ? nullptr : object().find(path);
    shown = source && source->activeSelf();
    at = end + 1;
  }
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
