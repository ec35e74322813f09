#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflect.h"
#include "game/host/send_to_android.h"
#include "game/levels/level_common.h"

// What the next-level choice looks at when a capture has played out.
struct ChoiceContext {
  float fill = 0;          // the life gauge
  bool drink = false;      // the king has drunk the elixir and no longer ages
  std::string_view panel;  // the level's own panel name
};

using ChoiceTest = bool (*)(const ChoiceContext&);

// How a choice treats the golden corridor to the palace on its way to the next panel.
enum class Corridor {
  None,
  Draw,   // one chance in three to start it, which also clears `isOnce`
  Start,  // start it
};

// One way the next-level choice can go. `onlyIf`, when given, must hold for this panel to be
// taken; otherwise `otherwise` is. `effect` runs when this panel is taken.
struct NextLevel {
  const char* panel = nullptr;
  Corridor corridor = Corridor::None;
  ChoiceTest onlyIf = nullptr;
  void (*effect)() = nullptr;
  const NextLevel* otherwise = nullptr;
};

// One row of a next-level choice: when `when` holds, a uniform draw over `byDraw` picks the way
// (a row of one entry draws nothing).
struct ChoiceRow {
  ChoiceTest when;
  std::vector<NextLevel> byDraw;
};

// Rows and pieces of rows that several guard levels' choices share.
namespace choice {
bool meetingRange(const ChoiceContext& c);  // 0.2 < fill < 0.3 without the elixir
bool oldRange(const ChoiceContext& c);      // fill < 0.2 without the elixir
bool always(const ChoiceContext& c);
bool canWin(const ChoiceContext& c);
// The good waiter comes once a run, to a king past half his life.
bool goodWaiterDue(const ChoiceContext& c);
void meetGoodWaiter();
// Shows the golden corridor to the palace and sets it scrolling.
void startGoldenCorridor();
void leaveWinToChance();  // clears `isHadJudge` on the way to the win panel
inline constexpr NextLevel kWin{"UIFight_Win", Corridor::None, nullptr, leaveWinToChance};
inline constexpr NextLevel kWizard{"UIFight_Wizard"};
// The good waiter when he is due (and he is then met), else the wizard.
inline constexpr NextLevel kGoodWaiterOrWizard{"UIFight_GoodWaiter", Corridor::None, goodWaiterDue,
                                               meetGoodWaiter, &kWizard};
// The three meetings, for a king whose life is running low.
const ChoiceRow& meetingRow();
// The three old kings, for a king whose life has nearly run out.
const ChoiceRow& oldKingRow();
}  // namespace choice

// The guard levels' shared core: the player is the king, walking on while a visitor walks in
// behind him and attacks by himself; a tap makes the king look back. The life gauge drains and
// the aging overlay grows on his face. A capture leads, by a next-level choice given as data,
// to the next guard level; a completed attack kills the king. Each guard class states what it
// does differently through the traits and hooks below.
class GuardLevel : public FightLevel {
  LB_COMPONENT(GuardLevel)
 public:
  GuardLevel();

  lb::Image* loadGray = nullptr;
  lb::Object* kinglookBack = nullptr;
  lb::Image* controlText_cn = nullptr;
  lb::Image* controlText_en = nullptr;
  std::vector<lb::Image*> BreakAll;
  std::vector<lb::Image*> BreakAllBack;
  lb::Object* breakAll = nullptr;
  lb::Image* hair = nullptr;
  lb::Image* hairBack = nullptr;
  lb::Image* eyebrow = nullptr;
  lb::Image* eyebrowBack = nullptr;
  std::vector<lb::Object*> skeletonAll;
  lb::AudioClip hehe;
  // Only the levels with an old king's kill-end, or an old king dying alone, bind these
  // (see registerOldKingKillEnd and registerSingleKing).
  lb::Animator* killEndOldAnimator = nullptr;
  lb::Image* killEndOld = nullptr;
  lb::Animator* singleKingAnimator = nullptr;
  bool isHadPlaySingleKing = false;
  lb::Object* RedPic = nullptr;  // tinted half transparent at the start (registerRedPic)

  bool isKillerAttack = false;
  bool isHadRandom = false;
  float randomNum = 0;
  bool isGameFail = false;
  bool isFindKiller = false;
  bool isHitMuisc = false;
  float sumAge = 70;
  bool isArrival = false;
  bool isLimitPosition = true;
  int Walk;
  int Attack;
  int BeFinded;
  int Back;

  // Shows one skeleton for each intruder caught earlier in this run.
  void SkeletonCount();

  void start() override;
  void update() override;

  template <class T>
  static void registerOldKingKillEnd(lb::ClassBuilder<T>& b);
  template <class T>
  static void registerSingleKing(lb::ClassBuilder<T>& b);
  template <class T>
  static void registerRedPic(lb::ClassBuilder<T>& b);

 protected:
  // What a guard class changes in the shared steps.
  struct Traits {
    const int SendToAndroid::*tipItem = &SendToAndroid::ShopScene;
    float walkInEnd = 135;
    bool lockTapsUntilArrival = false;
    // The attack completes after `timer` x `speed` > `successTimer` in the attack pose, while
    // the arm piece turns `armStep` of the way towards `armTarget` each frame.
    float armStep = 0.01f;
    float armTarget = 130;
    // The attack completes instead when one play of the attack clip has run through.
    bool attackCompletesWithClip = false;
    bool sendsFailItemAtKill = true;
    // A kill undoes the elixir; a drink scene in its place leaves that to its own steps.
    bool killEndsDrink = true;
    // What leaves the screen at the kill; a kill-end scene that shows the pair keeps them.
    bool killHidesKiller = true;
    bool killHidesKing = true;
    bool killSound = true;
    float oldKillEndAt = 0.6f;  // the old king's kill-end at this gauge or below
    const char* killEndState = "yellowKillEnd";
    const char* killEndOldState = "yellowKillEndOld";
    // The kill ends the run's line of captures: the next dungeon starts empty.
    bool killEndEmptiesDungeon = true;
    bool killEndSetsWorldMove = false;
    bool killEndClearsCanWin = true;
    float soldierSpeed = 800;  // units per second on the way in
    // The soldier reaches the intruder this far behind the hero group, or at x -300.
    bool soldierReachFromHero = true;
    bool kickWhenDungeonStarts = false;
    bool hideArmWhileCaught = true;
    bool captureEndSetsWorldMove = true;
  };

  // The old king dies alone, then his death scene plays; both are children of the panel.
  struct OldAgeScene {
    const char* aloneChild;
    const char* aloneState = "singleOldKingDie";
    const char* sceneChild = "kingOldDie";
    const char* sceneState;
    const char* next;
  };

  Traits traits;

  const std::string& panelName() const { return object().name(); }
  bool isPanel(std::string_view name) const { return panelName() == name; }
  bool killerIn(const char* state) const;
  float killerTime() const;
  void setKiller(int param, bool value);
  void setKing(int param, bool value);
  float fill() const;
  // The gauge's fill, kept between 0 and 1.
  void setFill(float value);
  // The king's walking picture, with the aging overlay unless the level leaves that alone.
  void setKingShown(bool shown);
  void showTips(bool shown);
  void setControlHints(bool enabled);
  void turnArm(float towards, float step);
  void sendItem(const int SendToAndroid::*code);
  // Loads the next panel, or the menu when no life is left; then the level ends.
  void endRun(const std::string& next);
  // The run ends in a story ending: its screen comes next whatever lives are left (it leads
  // back to the menu), the ending is unlocked, one life is spent and the level ends.
  void endStory(const std::string& screen, const char* storyKey);

  // Hooks for what a class adds or replaces; the defaults are the bad waiter's.
  virtual void startExtras() {}
  virtual void afterStart() {}
  virtual bool gaugeHiddenAtStart() const;
  virtual bool showsAging() const { return true; }
  // The king picture hides and shows the overlay group with it.
  virtual bool overlayFollowsKing() const { return true; }
  // Steps before the kill-end watcher; true ends the frame.
  virtual bool preSteps() { return false; }
  // Steps after the dead king's drift; true ends the frame.
  virtual bool afterDrift() { return false; }
  virtual void killEndStep();
  // Called each kill-end frame while the watched state plays, with its normalized time.
  virtual void killEndFrame(float /*t*/, bool /*old*/) {}
  // The watched state has played through: by default the run goes on at `killEndNext`.
  virtual void killEndDone(bool old);
  virtual std::string killEndNext(bool old) const = 0;
  virtual const std::vector<ChoiceRow>& nextLevels() const = 0;
  virtual void captureEndWorld();
  virtual bool attackWaits() const;
  // One frame of an attack under way; true when it completed (the king is killed).
  virtual bool attackProgress();
  // The kill-end animation the kill starts: the old king's when the gauge is low.
  virtual void startKillEnd();
  virtual void onKill() {}
  virtual bool tapsAccepted() const { return true; }
  // A tap made the king look back; true ends the frame.
  virtual bool lookBack();
  virtual void onLookBack() {}
  virtual void afterDrain() {}
  virtual void onArrival() {}

  // The shared steps a class may call from its hooks.
  void agingStep();
  bool captureEndStepAndChoice();
  // Begins the look-back: the king turns round and the world stops.
  void turnRound();
  // The intruder is caught: the capture sequence runs from the next frame.
  void catchKiller();
  void killKing();
  // Runs the old king's death; true while it runs (the frame ends).
  bool oldAgeStep(const OldAgeScene& scene);
  // The old king has died of age: the ending is unlocked, a life is spent, the story goes on.
  void dieOfAge(const std::string& next);
  // The first frame of an old king's death: the world, the king and the intruder stand still
  // and the hints go away.
  void beginOldAge();
  virtual void onOldAgeSceneStarts() {}
  // Runs a choice table and returns the panel it picked (empty when no row matched).
  std::string runChoice(const std::vector<ChoiceRow>& rows);

  void soldierGoneHides(bool hidesOverlay) { soldierGoneHidesOverlay_ = hidesOverlay; }

  bool soldierReached() const override;
  void onSoldierGone() override;
  void whileDungeonShown() override;

 private:
  void walkInStep();
  void screenTipStep();
  bool attackStep();
  void lifeDrain();
  void deadKingDrift();
  bool soldierGoneHidesOverlay_ = false;
  bool kickPlayedAtDungeon_ = false;
};

// The look-back as a gamble: against an attacking intruder a draw decides, weighted by how far
// his attack has gone; a look-back that catches nobody freezes him in his stand pose until the
// king turns back on the release, or by himself 2 s later (the let-go).
class CatchDrawLevel : public GuardLevel {
  LB_COMPONENT(CatchDrawLevel)
 public:
  lb::Object* killerStand = nullptr;
  // Only the kings' levels float music icons over the frozen intruder (registerMusicIcons).
  lb::Image* muiscIcon1 = nullptr;
  lb::Image* muiscIcon2 = nullptr;
  lb::Vec3 oldmuiscIcon1;
  lb::Vec3 oldmuiscIcon2;
  float muiscIcon1Alpha = 1;
  float muiscIcon2Alpha = 1;
  bool isMusicMove = false;
  bool isCanAttack = true;
  bool isShouldGo = false;
  float isShouldGoTimer = 0;
  bool isLetGo = false;
  bool isLimitAttack = false;

  template <class T>
  static void registerMusicIcons(lb::ClassBuilder<T>& b);

  // The catch draw against an attacking intruder: `draw` is uniform over 0 to 100. Past 0.4 of
  // his attack animation 100 draws in 101 catch him, before it 40 in 101.
  static bool catchDrawCatches(float attackTime, int draw);

 protected:
  struct CatchRules {
    const char* earlyCatchLog = nullptr;  // written before an early catch
    bool fightLoopOnMiss = true;
    bool armDownOnMiss = true;
  };
  CatchRules catchRules;

  void startExtras() override;
  bool attackWaits() const override;
  bool attackProgress() override;
  bool lookBack() override;
  void afterDrain() override;
  void onOldAgeSceneStarts() override;
  // No catch is possible at all.
  virtual bool drawSuppressed() const { return false; }
  void turnBack(bool released);
  void floatMusicIcons();
};

template <class T>
void GuardLevel::registerOldKingKillEnd(lb::ClassBuilder<T>& b) {
  b.field("killEndOldAnimator", static_cast<lb::Animator * T::*>(&GuardLevel::killEndOldAnimator))
      .field("killEndOld", static_cast<lb::Image * T::*>(&GuardLevel::killEndOld));
}

template <class T>
void GuardLevel::registerSingleKing(lb::ClassBuilder<T>& b) {
  b.field("singleKingAnimator", static_cast<lb::Animator * T::*>(&GuardLevel::singleKingAnimator))
      .field("isHadPlaySingleKing", static_cast<bool T::*>(&GuardLevel::isHadPlaySingleKing));
}

template <class T>
void CatchDrawLevel::registerMusicIcons(lb::ClassBuilder<T>& b) {
  b.field("muiscIcon1", static_cast<lb::Image * T::*>(&CatchDrawLevel::muiscIcon1))
      .field("muiscIcon2", static_cast<lb::Image * T::*>(&CatchDrawLevel::muiscIcon2))
      .field("oldmuiscIcon1", static_cast<lb::Vec3 T::*>(&CatchDrawLevel::oldmuiscIcon1))
      .field("oldmuiscIcon2", static_cast<lb::Vec3 T::*>(&CatchDrawLevel::oldmuiscIcon2))
      .field("muiscIcon1Alpha", static_cast<float T::*>(&CatchDrawLevel::muiscIcon1Alpha))
      .field("muiscIcon2Alpha", static_cast<float T::*>(&CatchDrawLevel::muiscIcon2Alpha));
}

template <class T>
void GuardLevel::registerRedPic(lb::ClassBuilder<T>& b) {
  b.field("RedPic", static_cast<lb::Object * T::*>(&GuardLevel::RedPic));
}
