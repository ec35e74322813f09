#include "game/world/ui_freak_room.h"

#include "engine/core/world.h"
#include "game/startup/prefabs.h"

LB_REGISTER(UIFreakRoom, lb::Component) {
  b.op("CloneStart", &UIFreakRoom::CloneStart);
}

void UIFreakRoom::start() {
  // A delayed call dies with the panel, so a loader that removes the room sooner is safe.
  invoke("CloneStart", 13);
}

void UIFreakRoom::CloneStart() {
  Prefabs::LoadUI("UIStart");
  world().destroy(&object());
}
