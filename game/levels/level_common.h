#pragma once

#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/physics/physics.h"
#include "engine/ui/ui.h"

// What every fight level has in common: the cast, the heart row, the tips, the attack or life
// gauge, the capture sequence (soldier, dungeon, thrown body) and the kill-end animation. The
// assassin level and the guard levels derive from it and keep their own frame steps.
class FightLevel : public lb::Component {
  LB_COMPONENT(FightLevel)
 public:
  lb::Image* loadRed = nullptr;
  lb::Animator* killerAnimator = nullptr;
  lb::Animator* kingAnimator = nullptr;
  lb::Image* kingPic = nullptr;
  lb::Image* killerPic = nullptr;
  lb::Object* shoulder = nullptr;
  lb::Object* killerAll = nullptr;
  lb::Object* dead = nullptr;
  lb::Object* deadTwo = nullptr;
  lb::Object* solider = nullptr;
  lb::Animator* soliderAnimator = nullptr;
  lb::Object* dilao = nullptr;
  lb::Object* LeftUp = nullptr;
  lb::Object* ScreenTip = nullptr;
  lb::Object* ScreenTip_en = nullptr;
  lb::Object* progressTip = nullptr;
  lb::Object* progressTip_en = nullptr;
  lb::Object* circle = nullptr;
  lb::Animator* killEndAnimator = nullptr;
  lb::Image* killEnd = nullptr;
  lb::Image* deadKing = nullptr;
  // The ribbon that tells the player the intruder is caught (a plate per language).
  lb::Object* caughtBanner = nullptr;
  std::vector<lb::Object*> heart;
  lb::Text* heartCount = nullptr;
  lb::AudioClip hit;
  lb::AudioClip deadMuisc;
  lb::AudioClip walkClip;
  lb::AudioClip hitClip;
  lb::AudioClip kick;

  float speed = 0;
  float successTimer = 0;
  float timer = 0;
  bool isGameStartMove = true;
  bool isScreenTip = true;
  bool isWin = false;
  float deadTimer = 0;
  bool isSoliderMove = true;
  bool isSoliderReback = false;
  bool isSoliderGo1 = false;
  bool isSoliderGo = false;
  bool isDiLaoMove = false;
  bool isCanNext = false;
  float timerNext = 0;
  bool isHitMuisc1 = true;
  bool isDeadMuisc = false;
  bool isDeadMuisc1 = true;
  bool isWalkHadPlay = false;
  bool isKickPlay = true;
  lb::Rigidbody* deadTwoRig = nullptr;

  // Shows one heart per stored life, at most five, one for each entry of `heart`.
  void heartHave();

  // The colours of the last king who was killed (see figureLook), kept for the next level,
  // where his body lies in his own robe, hair and face.
  static std::string fallenKing;
  static void registerStatics();

 protected:
  // How one level's capture differs from another's.
  struct CaptureRules {
    float soldierSpeed = 800;  // units per second on the way in
    float earlyPhaseSeconds = 1.5f;
    bool hideArmEarly = true;
    // The kick sounds as the dungeon phase begins, not when the body is thrown.
    bool kickWhenDungeonStarts = false;
  };

  // The stored "HeartNum" (0 when absent).
  int storedHearts() const;
  // Stores one life less, never below 0.
  void spendLife();
  // Writes the stored lives into the heart counter.
  void showHeartCount();
  bool chinese() const;
  // Shows or hides the object of the player's language and hides the other one when showing.
  void showForLanguage(lb::Object* cn, lb::Object* en, bool show);
  // Shows a ribbon with its plate of the player's language ("Text" or "Text_en").
  void showBanner(lb::Object* banner);
  // The world strip, the sliding picture and everything that drifts with them.
  void setWorldScrolling(bool scrolling);
  bool worldStopped() const;
  // Grows the tip circle while a screen tip is shown; it starts over at 1.5 times its size.
  void pulseCircle();
  // Moves an object's rectangle by a fixed amount (per frame, not per second).
  static void moveBy(lb::Object* o, lb::Vec3 delta);
  // One frame of a music icon floating up over a frozen figure: it rises by `step` and fades,
  // and starts over at `home` once it is 400 units up.
  static void floatIcon(lb::Image* icon, float step, lb::Vec3 home, float& alpha);
  struct MusicIcon {
    lb::Image* icon;
    lb::Vec3 home;
    float& alpha;
  };
  // The two music icons over a frozen figure's stand pose float while `isMusicMove` is set; a
  // stand pose no longer shown stops them.
  static void floatMusicIcons(const lb::Object* stand, bool& isMusicMove, MusicIcon first,
                              MusicIcon second);
  // Creates the next panel of the story. A successor that cannot be built must not leave the
  // player on an empty screen: the run ends at the menu instead.
  void loadOrMenu(const std::string& next);

  // Keeps for the level that follows the look of the king who has just died: the king of the
  // kill-end `scene` as he lies there, or the level's own king when the scene has none.
  void rememberFallenKing(const lb::Image* scene);
  // Shows the body of the king who died before this level began, dressed as he was.
  void showFallenKing();

  // One frame of the capture sequence while the intruder is caught: the soldier comes, carries
  // him off, the dungeon comes up and the body is thrown in. True when the rest of the frame
  // is to be skipped.
  bool captureStep(const CaptureRules& rules);
  // The soldier has reached the intruder: true to pick him up now.
  virtual bool soldierReached() const;
  // Called every frame from the moment the soldier has left the screen.
  virtual void onSoldierGone() {}
  // Called every frame while the dungeon is shown.
  virtual void whileDungeonShown() {}
  // Called every frame during the early phase of a capture, after the shared steps.
  virtual void captureEarlyFrame() {}

  // One frame after the body has landed; true in the frame the capture has played out
  // (the dungeon has gone down again and the level hands over).
  bool captureEndStep();
  // What every level does when the capture has played out, before it hands over.
  void finishCapture();
};
