#include "game/world/ui_palace.h"

#include "engine/core/statics.h"

bool UIPalace::isHadMeetPrincess = false;
bool UIPalace::isHadMeetMinister = false;
bool UIPalace::isHadMeetYellowWaiter = false;

LB_REGISTER(UIPalace, lb::Component) {}

void UIPalace::registerStatics() {
  auto& s = lb::Statics::get();
  s.add("UIPalace", "isHadMeetPrincess", &isHadMeetPrincess);
  s.add("UIPalace", "isHadMeetMinister", &isHadMeetMinister);
  s.add("UIPalace", "isHadMeetYellowWaiter", &isHadMeetYellowWaiter);
}
