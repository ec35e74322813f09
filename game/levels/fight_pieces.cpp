/*
 * Components that keep parts of a panel in step with the state of other objects, and one that
 * slides a street strip. The visibility components run the same apply() on enabling and on every
 * update, so they notice a change by polling and need no call from the code that made it.
 */
#include "game/levels/fight_pieces.h"

#include <algorithm>

#include "engine/core/world.h"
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
  const uint64_t structure = world().structureVersion();
  if (imageAt_ != structure) {
    image_ = object().get<lb::Image>();
    imageAt_ = structure;
  }
  const lb::Image* image = image_;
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
  // Empty pieces are kept: "a;;b" gives "a", "" and "b". Even an empty string yields one empty
  // path, so the list is filled after the first split.
  if (paths_.empty() || splitFrom_ != sources) {
    paths_.clear();
    std::size_t at = 0;
    while (at <= sources.size()) {
      const std::size_t end = std::min(sources.find(';', at), sources.size());
      paths_.push_back(sources.substr(at, end - at));
      at = end + 1;
    }
    splitFrom_ = sources;
    // Lookups match paths by index, so a new split must drop the old ones.
    found_.assign(paths_.size(), PathLookup{});
  }
  bool shown = false;
  for (std::size_t i = 0; i < paths_.size() && !shown; ++i) {
    if (paths_[i].empty()) continue;
    const lb::Object* source = found_[i].below(object(), paths_[i]);
    shown = source && source->activeSelf();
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
  // Adding the wrap instead of setting 0 keeps any overshoot: with wrap 10, -11 becomes -1.
  if (at.x <= -wrap) at.x += wrap;
  object().setLocalPosition(at);
}
