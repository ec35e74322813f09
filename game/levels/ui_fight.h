#pragma once

#include <string>

#include "game/levels/level_common.h"

// The assassin level: the player holds the screen to wind up an attack on the walking king
// and must let go before he looks back. A capture sends the assassin to the dungeon and the
// run back to the menu; a kill hands over to the next panel of the story by the panel's name.
class UIFight : public FightLevel {
  LB_COMPONENT(UIFight)
 public:
  UIFight();

  lb::Object* killerStand = nullptr;
  lb::Object* kingLookBack = nullptr;
  lb::Image* muiscIcon1 = nullptr;
  lb::Image* muiscIcon2 = nullptr;
  lb::Object* finalAttack = nullptr;
  lb::Object* RedPic = nullptr;
  lb::Image* killerText = nullptr;
  lb::Image* killerText_en = nullptr;
  lb::AudioClip kousao;
  lb::AudioClip attackMusic;

  float lookBackTimer = 0;
  float randomTimer = 0;
  float stopTimer = 3;
  bool isHadRandom = false;
  bool isContinueWalk = true;
  bool isPrepareAttack = false;
  bool isHadClear = true;
  bool isLookingkiller = false;
  bool isKillerAttack = false;
  bool isGameSuccess = false;
  bool isGameFail = false;
  bool isUP = false;
  bool isMusicMove = false;
  lb::Vec3 oldmuiscIcon1;
  lb::Vec3 oldmuiscIcon2;
  float muiscIcon1Alpha = 1;
  float muiscIcon2Alpha = 1;
  int playMusicCount = 0;
  bool isattackMuisc1 = true;
  int Walk;
  int Back;

  void CloneUIStart();
  void SoundPlay();

  void start() override;
  void update() override;

 protected:
  void captureEarlyFrame() override;

 private:
  const std::string& panelName() const;
  bool isChoicePanel() const;
  bool isPanel(const char* name) const { return panelName() == name; }
  bool killerIn(const char* state) const;
  bool kingIn(const char* state) const;
  void setKiller(const char* param, bool value);
  void setKing(const char* param, bool value);
  void setFill(float fill);
  float fill() const;

  void endCapture();
  // True when the king turned on a holding assassin (the frame ends).
  bool lookBackCycle();
  // True when the attack completed and the king was killed (the frame ends).
  bool pressAndHold();
  void releaseAndDrain();
  void drainStep();
  void floatMusicIcons();
  void kill();
  void killEndHandOver();
  void handOver(const std::string& next, bool lifeSpent);
};
