/*
 * Routes sound requests to separate audio channels and passes vibration requests on to the host.
 * awake publishes the object through the static instance pointer, which callers can use until
 * onDestroy clears it. Requests that carry a clip play it once on their channel, while the loop
 * requests start or stop whatever their channel already holds. Both kinds pass through small
 * helpers that ignore a channel left null. The text forms build a clip or parse numbers, then call
 * the same typed methods.
 */
#include "game/sound/audio_source_manager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/core/world.h"
#include "engine/host/host.h"

// Null before the first awake, and again once the current manager is destroyed.
AudioSourceManager* AudioSourceManager::instance = nullptr;

// The names in quotes are what by-name callers use, so renaming a C++ method must leave them as
// they are. Five clip operations and VibratorOn bind to their text forms. `main` is not a
// registered field because awake fills it from the manager's own object.
LB_REGISTER(AudioSourceManager, lb::Component) {
  b.field("click", &AudioSourceManager::click)
      .field("headHit", &AudioSourceManager::headHit)
      .field("endMusic", &AudioSourceManager::endMusic)
      .field("enemy", &AudioSourceManager::enemy)
      .field("getPoint", &AudioSourceManager::getPoint)
      .field("fightSource", &AudioSourceManager::fightSource)
      .field("FailSource", &AudioSourceManager::FailSource)
      .field("WinSource", &AudioSourceManager::WinSource)
      .op("Play", &AudioSourceManager::PlayNamed)
      .op("HeadPlay", &AudioSourceManager::HeadPlayNamed)
      .op("EndPlay", &AudioSourceManager::EndPlayNamed)
      .op("EnemyPlay", &AudioSourceManager::EnemyPlayNamed)
      .op("GetPointPlay", &AudioSourceManager::GetPointPlayNamed)
      .op("VibratorOn", &AudioSourceManager::VibratorOnText)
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

// The manager that wakes last takes over the instance pointer; an earlier one is not destroyed
// here.
void AudioSourceManager::awake() {
  instance = this;
  main = object().get<lb::AudioSource>();
  world().keepAcrossScenes(&object());
}

void AudioSourceManager::onDestroy() {
  // An older manager destroyed after a newer one woke must not clear the newer one's pointer.
  if (instance == this) instance = nullptr;
}

namespace {
// The null checks in these three helpers let a scene leave a channel unassigned: its requests then
// do nothing.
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
// Stops the click channel, whereas Stop acts on main, the channel LoopPlay starts.
void AudioSourceManager::PlayStop() {
  halt(click);
}
void AudioSourceManager::LoopPlay() {
  // Nothing here picks a clip or turns on repeating; both depend on how the source was set up. The
  // same goes for the fight, fail and win loops.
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

// Without a host activity (a desktop run with none attached) the request has nowhere to go.
void AudioSourceManager::VibratorOn(int a, int b, int c) {
  if (lb::HostActivity* host = world().host())
    host->call("Adds", {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)});
}

// This and the next four wrap the name in a temporary clip and hand it to the typed method, so the
// channel choice stays in one place.
void AudioSourceManager::PlayNamed(const std::string& clip) {
  Play({clip});
}
void AudioSourceManager::HeadPlayNamed(const std::string& clip) {
  HeadPlay({clip});
}
void AudioSourceManager::EndPlayNamed(const std::string& clip) {
  EndPlay({clip});
}
void AudioSourceManager::EnemyPlayNamed(const std::string& clip) {
  EnemyPlay({clip});
}
void AudioSourceManager::GetPointPlayNamed(const std::string& clip) {
  GetPointPlay({clip});
}

namespace {
// Three 32-bit integers separated by blanks or commas, nothing else.
bool parseThreeInts(const std::string& text, int out[3]) {
  // Numbers are gathered here first, so `out` stays untouched when the text is rejected.
  std::vector<int> got;
  const char* p = text.c_str();
  while (*p) {
    if (*p == ' ' || *p == ',' || *p == '\t') {
      ++p;
      continue;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE, and only the range comparison
    // stops it.
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    // A number must end at a separator or the end of the text, so "12x" and "5-3" fail.
    if (*end && *end != ' ' && *end != ',' && *end != '\t') return false;
    got.push_back(static_cast<int>(v));
    p = end;
  }
  // Runs of separators count as one, so "1,, 2 3" passes, while "1 2" and empty text fail.
  if (got.size() != 3) return false;
  for (int i = 0; i < 3; ++i) out[i] = got[i];
  return true;
}
}  // namespace

void AudioSourceManager::VibratorOnText(const std::string& abc) {
  int v[3];
  // `v` is uninitialised until parsing succeeds, so the failure path must return before using it.
  if (!parseThreeInts(abc, v)) {
    world().error("AudioSourceManager.VibratorOn: expected three integers, got '" + abc + "'");
    return;
  }
  VibratorOn(v[0], v[1], v[2]);
}
