#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace lb {
class Image;
class Text;
class VideoPlayer;
}  // namespace lb

// The menu panel: lives and their refill countdown, the hero carousel, the story collection and
// the start of a run. Its static flags steer the levels of a run.
class UIStart : public lb::Component {
  LB_COMPONENT(UIStart)
 public:
  static bool isCanPlay;
  static bool isStartPlay;
  static bool isNewGame;
  static bool isHadBody;
  static bool isHaveLoadRed;
  static bool isHadDrink;
  static int skeleton;

  static void registerStatics();

  // Lives.
  std::vector<lb::Object*> heart;
  lb::Text* heartCount = nullptr;
  lb::Image* heartRed = nullptr;
  lb::Text* timeText = nullptr;
  int minuteTimer = 4;
  float secondTimer = 59;

  // The menu screen.
  int32_t Walk;
  lb::Object* button_cn = nullptr;
  lb::Object* button_en = nullptr;
  lb::Object* tittle_cn = nullptr;
  lb::Object* tittle_en = nullptr;
  lb::Object* herochoice_cn = nullptr;
  lb::Object* herochoice_en = nullptr;
  lb::Object* storychoice_cn = nullptr;
  lb::Object* storychoice_en = nullptr;
  lb::Object* heroPurchasedBtn = nullptr;
  lb::Object* bg = nullptr;
  lb::Object* heroChoice = nullptr;
  lb::Object* storyCollect = nullptr;
  lb::Object* heroBG = nullptr;
  lb::Object* storyBG = nullptr;
  lb::Object* Center = nullptr;
  std::vector<lb::Object*> heroAll;
  std::vector<lb::Object*> headFrame;
  std::vector<lb::Object*> killerAll;
  lb::Object *lock1 = nullptr, *lock2 = nullptr, *lock3 = nullptr, *lock4 = nullptr,
             *lock5 = nullptr, *lock6 = nullptr, *lock7 = nullptr, *lock8 = nullptr,
             *lock9 = nullptr, *lock10 = nullptr, *lock11 = nullptr, *lock12 = nullptr,
             *lock13 = nullptr, *lock14 = nullptr;
  lb::VideoPlayer *video1 = nullptr, *video2 = nullptr, *video3 = nullptr, *video4 = nullptr,
                  *video5 = nullptr, *video6 = nullptr, *video7 = nullptr, *video8 = nullptr,
                  *video9 = nullptr, *video10 = nullptr, *video11 = nullptr, *video12 = nullptr,
                  *video13 = nullptr, *video14 = nullptr;
  // The full-screen replay of an ending: a dark cover holding the fourteen players `video1` to
  // `video14`; open while one of them plays.
  lb::Object* replay = nullptr;
  // The "new" marks of the fourteen story cards (story N at index N - 1) and of the
  // story-collection button.
  std::vector<lb::Object*> newMarks;
  lb::Object* storyNewMark = nullptr;
  // The texts that show how many of the fourteen stories are found ("7 / 14"): on the
  // story-collection button and in the collection's header.
  std::vector<lb::Text*> storyCounts;
  bool isHadClickHero = false;
  bool isHadClickStory = false;
  lb::Vec3 OldChoicePos;
  lb::Vec3 OldStoryPos;
  // A button click sound for the menu's controls; empty plays nothing.
  lb::AudioClip clickClip;

  // What is drawn over the main view (the dialogs): while one is up the back key closes it, as
  // its "no" would, and the promotion button stands aside.
  std::vector<lb::Object*> overlays;
  // The dialog that asks before the game is left (its "yes" runs `QuitGame`); without one the
  // back key leaves at once.
  lb::Object* quitDialog = nullptr;
  // The note that the share text is on the clipboard, shown when the host says so.
  lb::Object* shareToast = nullptr;
  // The start button's plate, the picture it shows while there is no life to start with, and
  // the line under it that says when the next life comes, per language.
  lb::Image* startPlate = nullptr;
  std::string startPlateOff;
  lb::Text* nextLife_cn = nullptr;
  lb::Text* nextLife_en = nullptr;

  UIStart();

  void ClickStart();
  void ClickTriangleRight();
  void ClickTriangleLeft();
  void ClickConfirm();
  void ClickHeroChoice();
  void ClickStoryCollect();
  void ClickStory1();
  void ClickStory2();
  void ClickStory3();
  void ClickStory4();
  void ClickStory5();
  void ClickStory6();
  void ClickStory7();
  void ClickStory8();
  void ClickStory9();
  void ClickStory10();
  void ClickStory11();
  void ClickStory12();
  void ClickStory13();
  void ClickStory14();
  void CloseReplay();
  void StartRefresh();
  void StartRefresh2();
  void ShareButton();
  void MieBa();
  void ChoiceHero();
  void HeadChoice();
  void StoryOpen();
  void heartHave();
  // Sends the leaving of the game to the host (the quit dialog's "yes").
  void QuitGame();
  // Host message: the share text was put on the clipboard.
  void OnShareCopied();
  // Whether something is drawn over the main view: a slide panel or an overlay.
  bool mainViewCovered() const;
  // The countdown as the timer shows it: minutes, ":" and the seconds rounded to two digits. A
  // whole minute of seconds is shown as the next minute ("5:00" for 4 and 60); the stored
  // countdown keeps its own values.
  static std::string countdownText(int minutes, float seconds);

  // The level panel each hero starts; hero values outside 1 to 6 start hero 1.
  static const char* levelPanelFor(int finalHero);

  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void firstLives();
  void creditElapsedTime();
  void countdown();
  // The countdown has reached 0:00 of a minute: the next minute starts, or after the last one a
  // life comes back.
  void countdownStep();
  // Real time the frames did not get (the game paused while its window was away, a stall): the
  // countdown goes on as it would have with the menu on screen all along.
  void catchUpCountdown(double seconds);
  void showLives();
  void applyLanguage(bool startButtonOnly);
  void restartStory(int n);
  bool replayOpen() const;
  // Marks the stories unlocked since the last menu start as new, then shows the marks.
  void markNewStories();
  void showNewMarks(bool onCards);
  // Under each card: the hint while it is locked, the day it was found once it is not. A story
  // found without a day stored gets today's.
  void showCardLines();
  // Opening the collection shows every card, so nothing in it is new any more.
  void storiesSeen();
  lb::Object* lock(int n) const;
  lb::VideoPlayer* video(int n) const;
  // Opens or closes one slide panel; `openOffset` is its move when opening.
  void slide(lb::Object* panel, lb::Vec3& restingPos, lb::Object* backdrop, bool& isOpen,
             float openOffset, bool reattachWhenOpening);
  void playClick();
  int lives() const;
  // The countdown to the next life as the timer shows it ("4:59").
  std::string countdownText() const;
  void backKey();
  // Greys the start button while there is no life and says when the next one comes.
  void showStartButton();

  bool clockRead_ = false;  // the start has read the saved countdown
  int64_t clockReadFrame_ = 0;
  // A menu has read the story keys in this process: a key found unlocked after that was
  // unlocked by the run that has just ended.
  static bool storiesRead_;
  // The start button as the template made it, given back when a life comes.
  std::string startPlateOn_;
  bool startPlateRead_ = false;
};
