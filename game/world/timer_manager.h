#pragma once

#include "engine/core/component.h"

// Moves the world strip and the golden corridor while the levels' flags allow, and opens the
// palace doors. Its static flags are the run's world state.
// The log line that says the doors ended a meeting before it was over, with the panel's name.
inline constexpr const char* kMeetingCutShort = "the doors cut a meeting short: ";

class TimerManager : public lb::Component {
  LB_COMPONENT(TimerManager)
 public:
  lb::Object* bgAll = nullptr;
  lb::Object* bgAllGolden = nullptr;
  lb::Object* door1Pos = nullptr;
  lb::Object* door2Pos = nullptr;
  lb::Object* blackBG = nullptr;

  static bool isCanWin;
  static bool isWin;
  static bool isBGAllMove;
  static bool isHadJudge;
  static float fillAmount;
  static bool isHadJudgeGold;
  static bool isBGGoldMove;
  static bool isOnce;
  static int stopGameCount;
  static bool isHadMeetingGoodWaiter;
  // A meeting in the corridor is under way (its visitor walks in, offers, the king drinks, the
  // visitor walks off): the corridor's door waits out of the king's way until it is over.
  static bool isMeetingUnderWay;
  static bool isCanStory1, isCanStory2, isCanStory3, isCanStory4, isCanStory5, isCanStory6,
      isCanStory7, isCanStory8, isCanStory9, isCanStory10, isCanStory11, isCanStory12, isCanStory13,
      isCanStory14;
  // The story flags by number, 1 to 14.
  static bool& isCanStory(int n);

  void Door1Open();
  void Door2Open();
  void update() override;

  static void registerStatics();

 private:
  // Whether the corridor, moved to `x`, would bring its door into view while a meeting is
  // under way, so that it must wait where it is.
  bool doorMustWait(float x) const;
};
