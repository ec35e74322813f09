#pragma once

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

  void awake() override;
  void onDestroy() override;
};
