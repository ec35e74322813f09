#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/media/audio/audio.h"

// The one sound manager: nine channels on a permanent object that survives scene changes.
class AudioSourceManager : public lb::Component {
  LB_COMPONENT(AudioSourceManager)
 public:
  static AudioSourceManager* instance;
  lb::AudioSource* main = nullptr;
  lb::AudioSource* click = nullptr;
  lb::AudioSource* headHit = nullptr;
  lb::AudioSource* endMusic = nullptr;
  lb::AudioSource* enemy = nullptr;
  lb::AudioSource* getPoint = nullptr;
  lb::AudioSource* fightSource = nullptr;
  lb::AudioSource* FailSource = nullptr;
  lb::AudioSource* WinSource = nullptr;

  void Play(const lb::AudioClip& ac);
  void PlayStop();
  void LoopPlay();
  void Stop();
  void HeadPlay(const lb::AudioClip& ac);
  void EndPlay(const lb::AudioClip& ac);
  void EnemyPlay(const lb::AudioClip& ac);
  void GetPointPlay(const lb::AudioClip& ac);
  void GetPointStop();
  void FightLoopPlay();
  void FightStop();
  void FailLoopPlay();
  void FailLStop();
  void WinLoopPlay();
  void WinStop();
  void VibratorOn(int a, int b, int c);

  // The same operations by name for templates, clip events and scripts: the text is the clip's
  // name, or for VibratorOn the three integers separated by blanks or commas.
  void PlayNamed(const std::string& clip);
  void HeadPlayNamed(const std::string& clip);
  void EndPlayNamed(const std::string& clip);
  void EnemyPlayNamed(const std::string& clip);
  void GetPointPlayNamed(const std::string& clip);
  void VibratorOnText(const std::string& abc);

  void awake() override;
  void onDestroy() override;
};
