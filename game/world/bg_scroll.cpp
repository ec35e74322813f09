/*
 * Slides a picture's texture by `speed` per second, whatever the frame rate, and publishes the
 * component through `instance`.
 */
#include "game/world/bg_scroll.h"

#include "engine/core/world.h"
#include "engine/ui/ui.h"

bgScroll* bgScroll::instance = nullptr;

LB_REGISTER(bgScroll, lb::Component) {
  b.field("x", &bgScroll::x).field("speed", &bgScroll::speed).field("stop", &bgScroll::stop);
}

void bgScroll::awake() {
  instance = this;
}

void bgScroll::start() {
  material = object().get<lb::Image>();
}

void bgScroll::update() {
  if (stop) return;
  x += world().deltaTime() * speed;
  if (material) material->uvOffset = {x, 0, 0};
}

void bgScroll::onDestroy() {
  // A newer component may have taken over `instance` in its awake; that one must stay.
  if (instance == this) instance = nullptr;
}
