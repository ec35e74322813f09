#pragma once

#include <string>
#include <vector>

#include "game/levels/guard_level.h"
#include "game/world/path_lookup.h"

// The visitors' level: the good waiter and the four meetings (the princess, the minister, the
// yellow waiter, the freak). A visitor who is not caught does not kill the king: he offers a
// drink, the king drinks and stops aging, walks on, and the visitor walks back out of the
// picture. What follows depends on the panel: the good waiter opens the way to the win; a
// meeting leads to the next meeting or leaves the king to the golden corridor and its doors;
// the freak's drink ends the run in the freak room.
class UIFight_GoodWaiter : public GuardLevel {
  LB_COMPONENT(UIFight_GoodWaiter)
 public:
  UIFight_GoodWaiter();

  lb::Object* circle_en = nullptr;  // the stage has one tip circle for both languages
  bool isMusicMove = false;         // never set here: the attack goes on while it is false
  bool isCanAttack = true;          // never cleared here: the visitor may start his attack
  lb::Object* wine = nullptr;
  float wineAlpha = 1;
  lb::Vec3 oldwine;
  bool isWaiterBack = false;  // the walk-off runs
  lb::Object* star1 = nullptr;
  lb::Object* star2 = nullptr;
  lb::Object* Room = nullptr;  // the freak room the freak's drink leads to

  void onDestroy() override;

 protected:
  void startExtras() override;
  bool gaugeHiddenAtStart() const override;
  bool preSteps() override;
  void killEndStep() override;
  std::string killEndNext(bool old) const override;
  const std::vector<ChoiceRow>& nextLevels() const override;
  void captureEndWorld() override;
  bool attackWaits() const override { return isCanAttack; }
  bool attackProgress() override;
  void startKillEnd() override;
  void onKill() override;
  void onLookBack() override;

 private:
  enum class Visitor { GoodWaiter, Princess, Minister, YellowWaiter, Freak };
  Visitor visitor() const;
  bool isMeeting() const;
  // The princess, the minister and the yellow waiter have a drink scene for an old king.
  bool hasOldDrink() const;
  // The princess, the minister and the yellow waiter meet the king in the corridor, whose
  // doors end their panels.
  bool meetsInCorridor() const { return hasOldDrink(); }
  // The meeting is over (the visitor has walked off, or is caught): the doors may open.
  void endMeeting();

  void moveWine();
  void fadeGauge();
  // The drink is over: the king and the visitor come back; the visitor walks off either by
  // turning his back ("Walk", the good waiter) or by walking backwards ("WalkBack").
  void kingWalksOn(bool turnsHisBack);
  void drinkScene(float t);
  void walkOff();
  void walkOffEnd();
  // Takes the way a walk-off end picks, with a full life for the king, and ends the level.
  void handOver(const ChoiceRow& row);
  // The look-back figure is destroyed at the drink; the overlay images inside it go with it.
  void destroyLookBack();

  bool meetingUnderWay_ = false;
};

// The meeting panels stand in the golden corridor while it is shown: their own street and sky
// give way to it, so the corridor scrolling behind the panel is what the player sees.
class GoldenCorridorView : public lb::Component {
  LB_COMPONENT(GoldenCorridorView)
 public:
  std::string corridor = "/Canvas/bgAllGolden";
  std::vector<lb::Object*> street;

  void onEnable() override;
  void update() override;

 private:
  void apply();

  PathLookup corridor_;
};
