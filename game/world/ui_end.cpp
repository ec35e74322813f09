#include "game/world/ui_end.h"

#include "engine/core/world.h"
#include "game/startup/prefabs.h"

LB_REGISTER(UIEnd, lb::Component) {
  b.field("text_cn", &UIEnd::text_cn)
      .field("text_en", &UIEnd::text_en)
      .field("button_cn", &UIEnd::button_cn)
      .field("button_en", &UIEnd::button_en)
      .op("ClickReturn", &UIEnd::ClickReturn);
}

void UIEnd::start() {
  // Only the pair of the player's language is switched on; the other stays as the template
  // has it.
  if (world().systemLanguageChinese()) {
    if (text_cn) text_cn->setActive(true);
    if (button_cn) button_cn->setActive(true);
  } else {
    if (text_en) text_en->setActive(true);
    if (button_en) button_en->setActive(true);
  }
}

void UIEnd::ClickReturn() {
  if (lb::Object* fight = world().find("/Canvas/UIFight")) world().destroy(fight);
  Prefabs::LoadUI("UIFight_King");
  world().destroy(&object());
}
