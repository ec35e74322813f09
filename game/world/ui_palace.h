#pragma once

#include <string>

#include "engine/core/component.h"

namespace lb {
class Animator;
}

// The palace hub. Its static flags remember the meetings of the current run; the panel plays
// the one of seven scenes that those meetings lead to, then unlocks its story, takes a life and
// returns to the menu. The scene's clips drive it through the seven event operations.
class UIPalace : public lb::Component {
  LB_COMPONENT(UIPalace)
 public:
  static bool isHadMeetPrincess;
  static bool isHadMeetMinister;
  static bool isHadMeetYellowWaiter;

  lb::Object* yellowWine = nullptr;
  lb::Object* kingSit = nullptr;
  lb::Object* kingStand = nullptr;
  lb::Object* minister = nullptr;
  lb::Object* ministerRed = nullptr;
  lb::Object* princess = nullptr;
  lb::Object* princessRed = nullptr;
  lb::Object* cheerSoldier = nullptr;
  lb::Object* weapon = nullptr;
  lb::Object* horn = nullptr;
  lb::Object* ribbon = nullptr;
  lb::Object* soldier = nullptr;
  lb::Object* castle = nullptr;
  lb::Object* vehicle = nullptr;
  lb::Object* drawingKing = nullptr;
  lb::Object* straw = nullptr;
  lb::Object* straw1 = nullptr;
  lb::Object* straw2 = nullptr;
  lb::Object* kingHead = nullptr;
  lb::Animator* kingHeadAnimator = nullptr;
  lb::Animator* sitAnimator = nullptr;

  // Called by the scene's clip events.
  void PrincessEvent();
  void MinisterEvent();
  void CheerSoldierEvent();
  void SoldierEvent();
  void Drawking();
  void DrawkingToVehicle();
  void StrawEvent();

  void start() override;
  void update() override;
  void onDestroy() override;

  static void registerStatics();

 private:
  // The meetings of this run as princess, minister, yellow waiter.
  struct Meetings {
    bool p, m, y;
  };
  static Meetings meetings();
  static bool is(bool p, bool m, bool y);
  // The only combination with the winning music.
  static bool winning();

  // The scene has played to its end: unlock `storyKey` (none when empty), take a life and
  // hand over to the menu.
  void finish(const std::string& storyKey);
  // Runs the finish once the watched state has played through.
  void finishWhenPlayedThrough(const lb::Animator& watched, const std::string& state,
                               const std::string& storyKey);

  // With no meeting in this run: the king alone in his hall for a while, then the menu.
  void emptyHall();

  static constexpr float kEmptyHallSeconds = 3;
  float emptyHallSeconds_ = 0;
  bool finished_ = false;
};
