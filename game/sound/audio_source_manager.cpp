#include "game/sound/audio_source_manager.h"

#include "engine/core/world.h"
#include "engine/host/host.h"

AudioSourceManager* AudioSourceManager::instance = nullptr;

LB_REGISTER(AudioSourceManager, lb::Component) {
  b.field("click", &AudioSourceManager::click)
      .field("headHit", &AudioSourceManager::headHit)
      .field("endMusic", &AudioSourceManager::endMusic)
      .field("enemy", &AudioSourceManager::enemy)
      .field("getPoint", &AudioSourceManager::getPoint)
      .field("fightSource", &AudioSourceManager::fightSource)
      .field("FailSource", &AudioSourceManager::FailSource)
      .field("WinSource", &AudioSourceManager::WinSource)
      .op("PlayStop", &AudioSourceManager::PlayStop)
      .op("LoopPlay", &AudioSourceManager::LoopPlay)
      .op("Stop", &AudioSourceManager::Stop)
      .op("GetPointStop", &AudioSourceManager::GetPointStop)
      .op("FightLoopPlay", &AudioSourceManager::FightLoopPlay)
      .op("FightStop", &AudioSourceManager::FightStop)
      .op("FailLoopPlay", &AudioSourceManager::FailLoopPlay)
      .op("FailLStop", &AudioSourceManager::FailLStop)
      .op("WinLoopPlay", &AudioSourceManager::WinLoopPlay)
      .op("WinStop", &AudioSourceManager::WinStop);
}

void AudioSourceManager::awake() {
  instance = this;
  main = object().get<lb::AudioSource>();
  world().keepAcrossScenes(&object());
}

void AudioSourceManager::onDestroy() {
  if (instance == this) instance = nullptr;
}

namespace {
void once(lb::AudioSource* s, const lb::AudioClip& c) {
  if (s) s->playOneShot(c);
}
void begin(lb::AudioSource* s) {
  if (s) s->play();
}
void halt(lb::AudioSource* s) {
  if (s) s->stop();
}
}  // namespace

void AudioSourceManager::Play(const lb::AudioClip& ac) {
  once(click, ac);
}
void AudioSourceManager::PlayStop() {
  halt(click);
}
void AudioSourceManager::LoopPlay() {
  begin(main);
}
void AudioSourceManager::Stop() {
  halt(main);
}
void AudioSourceManager::HeadPlay(const lb::AudioClip& ac) {
  once(headHit, ac);
}
void AudioSourceManager::EndPlay(const lb::AudioClip& ac) {
  once(endMusic, ac);
}
void AudioSourceManager::EnemyPlay(const lb::AudioClip& ac) {
  once(enemy, ac);
}
void AudioSourceManager::GetPointPlay(const lb::AudioClip& ac) {
  once(getPoint, ac);
}
void AudioSourceManager::GetPointStop() {
  halt(getPoint);
}
void AudioSourceManager::FightLoopPlay() {
  begin(fightSource);
}
void AudioSourceManager::FightStop() {
  halt(fightSource);
}
void AudioSourceManager::FailLoopPlay() {
  begin(FailSource);
}
void AudioSourceManager::FailLStop() {
  halt(FailSource);
}
void AudioSourceManager::WinLoopPlay() {
  begin(WinSource);
}
void AudioSourceManager::WinStop() {
  halt(WinSource);
}

void AudioSourceManager::VibratorOn(int a, int b, int c) {
  if (lb::HostActivity* host = world().host())
    host->call("Adds", {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)});
}
