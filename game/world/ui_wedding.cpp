/*
 * Leaves the opening picture up for five seconds, then WeddingHome() hides both flowers and shows
 * weddingHome, Chopsticks and the button for the system language. Return() loads the menu and then
 * removes this panel.
 */
#include "game/world/ui_wedding.h"

#include "engine/core/world.h"
#include "game/startup/prefabs.h"

LB_REGISTER(UIWedding, lb::Component) {
  b.field("weddingHome", &UIWedding::weddingHome)
      .field("flower1", &UIWedding::flower1)
      .field("flower2", &UIWedding::flower2)
      .field("Chopsticks", &UIWedding::Chopsticks)
      .field("button", &UIWedding::button)
      .field("button_en", &UIWedding::button_en)
      .op("Return", &UIWedding::Return)
      .op("WeddingHome", &UIWedding::WeddingHome);
}

void UIWedding::start() {
  // The delayed call goes by the name registered above, so the two strings must match.
  invoke("WeddingHome", 5);
}

void UIWedding::WeddingHome() {
  if (flower1) flower1->setActive(false);
  if (flower2) flower2->setActive(false);
  if (weddingHome) weddingHome->setActive(true);
  const bool chinese = world().systemLanguageChinese();
  if (button) button->setActive(chinese);
  if (button_en) button_en->setActive(!chinese);
  if (Chopsticks) Chopsticks->setActive(true);
}

void UIWedding::Return() {
  Prefabs::LoadUI("UIStart");
  world().destroy(&object());
}
