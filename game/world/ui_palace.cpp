/*
 * Plays the end of a run in the palace hall. The three meeting flags pick one scene from a table;
 * update() keeps its figures switched on and watches one animator until the scene's state has
 * played through, then finish() records the story, takes a life and loads the menu. In between,
 * the methods registered by name move the scene on by showing parts and setting animator
 * parameters. The flags are read afresh at each step, so the code counts on them staying put while
 * the panel is up.
 */
#include "game/world/ui_palace.h"

#include <array>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/statics.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "game/sound/audio_source_manager.h"
#include "game/startup/lives.h"
#include "game/startup/prefabs.h"

bool UIPalace::isHadMeetPrincess = false;
bool UIPalace::isHadMeetMinister = false;
bool UIPalace::isHadMeetYellowWaiter = false;

LB_REGISTER(UIPalace, lb::Component) {
  b.field("yellowWine", &UIPalace::yellowWine)
      .field("kingSit", &UIPalace::kingSit)
      .field("kingStand", &UIPalace::kingStand)
      .field("minister", &UIPalace::minister)
      .field("ministerRed", &UIPalace::ministerRed)
      .field("princess", &UIPalace::princess)
      .field("princessRed", &UIPalace::princessRed)
      .field("cheerSoldier", &UIPalace::cheerSoldier)
      .field("weapon", &UIPalace::weapon)
      .field("horn", &UIPalace::horn)
      .field("ribbon", &UIPalace::ribbon)
      .field("soldier", &UIPalace::soldier)
      .field("castle", &UIPalace::castle)
      .field("vehicle", &UIPalace::vehicle)
      .field("drawingKing", &UIPalace::drawingKing)
      .field("straw", &UIPalace::straw)
      .field("straw1", &UIPalace::straw1)
      .field("straw2", &UIPalace::straw2)
      .field("kingHead", &UIPalace::kingHead)
      .field("kingHeadAnimator", &UIPalace::kingHeadAnimator)
      .field("sitAnimator", &UIPalace::sitAnimator)
      .op("PrincessEvent", &UIPalace::PrincessEvent)
      .op("MinisterEvent", &UIPalace::MinisterEvent)
      .op("CheerSoldierEvent", &UIPalace::CheerSoldierEvent)
      .op("SoldierEvent", &UIPalace::SoldierEvent)
      .op("Drawking", &UIPalace::Drawking)
      .op("DrawkingToVehicle", &UIPalace::DrawkingToVehicle)
      .op("StrawEvent", &UIPalace::StrawEvent);
}

void UIPalace::registerStatics() {
  auto& s = lb::Statics::get();
  s.add("UIPalace", "isHadMeetPrincess", &isHadMeetPrincess);
  s.add("UIPalace", "isHadMeetMinister", &isHadMeetMinister);
  s.add("UIPalace", "isHadMeetYellowWaiter", &isHadMeetYellowWaiter);
}

namespace {

using Ref = lb::Object* UIPalace::*;

// What ends a scene: the standing king's head seen in the straw, the king's laugh, or his
// laugh at the yellow waiter's wine.
enum class Watch { KingHead, Laugh, LaughDead };

struct Scene {
  bool p, m, y;
  std::vector<Ref> shown;    // switched on every frame
  std::vector<Ref> tweened;  // their tweens enabled every frame
  Watch watch;
  const char* state;  // the watched state of layer 0
  const char* storyKey;
};

// In the order they are tested; no two share a combination.
const std::array<Scene, 7>& scenes() {
  // Eight combinations are possible and seven are listed; the missing one, nobody met, goes to
  // emptyHall().
  static const std::array<Scene, 7> table{{
      {true,
       false,
       false,
       {&UIPalace::cheerSoldier, &UIPalace::weapon, &UIPalace::kingStand, &UIPalace::soldier},
       {},
       Watch::KingHead,
       "kingHeadPrincess",
       "isCanStory9"},
      {true,
       true,
       false,
       {&UIPalace::ribbon, &UIPalace::cheerSoldier, &UIPalace::kingSit, &UIPalace::minister,
        &UIPalace::princess, &UIPalace::horn},
       {},
       Watch::Laugh,
       "palaceKingLaugh",
       "isCanStory10"},
      {false,
       true,
       false,
       {&UIPalace::cheerSoldier, &UIPalace::weapon, &UIPalace::kingStand, &UIPalace::soldier},
       {},
       Watch::KingHead,
       "kingHead",
       "isCanStory7"},
      {true,
       false,
       true,
       {&UIPalace::cheerSoldier, &UIPalace::princess, &UIPalace::kingSit},
       {&UIPalace::princess},
       Watch::LaughDead,
       "palaceKingLaughDead",
       "isCanStory13"},
      {false,
       true,
       true,
       {&UIPalace::cheerSoldier, &UIPalace::minister, &UIPalace::kingSit},
       {&UIPalace::minister},
       Watch::LaughDead,
       "palaceKingLaughDead",
       "isCanStory14"},
      {false,
       false,
       true,
       {&UIPalace::cheerSoldier, &UIPalace::kingSit},
       {},
       Watch::LaughDead,
       "palaceKingLaughDead",
       "isCanStory12"},
      {true,
       true,
       true,
       {&UIPalace::cheerSoldier, &UIPalace::minister, &UIPalace::princess, &UIPalace::kingSit},
       {&UIPalace::minister, &UIPalace::princess},
       Watch::LaughDead,
       "palaceKingLaughDead",
       "isCanStory8"},
  }};
  return table;
}

lb::Animator* animatorOf(lb::Object* o) {
  return o ? o->get<lb::Animator>() : nullptr;
}

void show(lb::Object* o, bool on = true) {
  if (o) o->setActive(on);
}

}  // namespace

UIPalace::Meetings UIPalace::meetings() {
  return {isHadMeetPrincess, isHadMeetMinister, isHadMeetYellowWaiter};
}

// An exact match of all three: is(true, false, false) fails as soon as the minister or the yellow
// waiter was met too.
bool UIPalace::is(bool p, bool m, bool y) {
  const Meetings now = meetings();
  return now.p == p && now.m == m && now.y == y;
}

// The yellow waiter must not have been met: with him as well, the failing music plays and another
// scene is chosen.
bool UIPalace::winning() {
  return is(true, true, false);
}

void UIPalace::start() {
  AudioSourceManager* sound = AudioSourceManager::instance;
  if (!sound) return;
  sound->Stop();
  if (winning())
    sound->WinLoopPlay();
  else
    sound->FailLoopPlay();
}

// The flags choose which loop to stop, just as they chose which to start, so they must still hold
// what start() read.
void UIPalace::onDestroy() {
  AudioSourceManager* sound = AudioSourceManager::instance;
  if (!sound) return;
  if (winning())
    sound->WinStop();
  else
    sound->FailLStop();
}

void UIPalace::update() {
  // The panel may still be updated after finish() has asked for its removal; a second pass would
  // take another life.
  if (finished_) return;
  const Meetings now = meetings();
  const Scene* scene = nullptr;
  for (const Scene& s : scenes())
    if (s.p == now.p && s.m == now.m && s.y == now.y) scene = &s;
  if (!scene) return emptyHall();

  // Repeated every frame, so anything on this list that gets hidden is on again by the next
  // update.
  for (Ref r : scene->shown) show(this->*r);
  if (scene->watch == Watch::KingHead)
    if (lb::Animator* walk = animatorOf(kingStand)) walk->setTrigger("Walk");
  for (Ref r : scene->tweened)
    if (lb::Object* o = this->*r)
      if (auto* tween = o->get<lb::TweenComponent>()) tween->setEnabled(true);

  const lb::Animator* watched = scene->watch == Watch::KingHead ? kingHeadAnimator : sitAnimator;
  if (!watched) {
    // Nothing could ever end this scene: leave for the menu rather than keep the player here.
    world().error(object().path() + ": UIPalace has no animator to watch for its scene");
    // The empty key means no story is recorded; a life is still taken.
    return finish("");
  }
  switch (scene->watch) {
    case Watch::KingHead:
      // StrawEvent switches the head on; until it is visible the animator's state is not
      // consulted.
      if (kingHead && kingHead->activeInHierarchy())
        finishWhenPlayedThrough(*watched, scene->state, scene->storyKey);
      break;
    case Watch::Laugh:
      finishWhenPlayedThrough(*watched, scene->state, scene->storyKey);
      break;
    case Watch::LaughDead:
      // The wine appears past 40% of the laugh and stays: at 0.41 it is switched on, and past 1.0
      // the line below ends the scene.
      if (watched->isInState(scene->state) && watched->normalizedTime() > 0.4f) show(yellowWine);
      finishWhenPlayedThrough(*watched, scene->state, scene->storyKey);
      break;
  }
}

void UIPalace::emptyHall() {
  // A king who met nobody on the way comes home to his hall alone: he sits on his throne among
  // his soldiers, nobody cheers, and the run ends without a story.
  show(kingSit);
  show(cheerSoldier);
  // Adding up frame times keeps the wait independent of the frame rate; the run ends in the first
  // frame whose total reaches kEmptyHallSeconds.
  emptyHallSeconds_ += world().deltaTime();
  if (emptyHallSeconds_ >= kEmptyHallSeconds) finish("");
}

// Both tests are needed: the time counts only while the animator is in the wanted state, so
// another state's long play cannot end the scene. A time of 1.0 keeps it going, 1.01 ends it.
void UIPalace::finishWhenPlayedThrough(const lb::Animator& watched, const std::string& state,
                                       const std::string& storyKey) {
  // Exactly 1.0 is the last frame of the first play; the scene ends in the frame after it.
  if (watched.isInState(state) && watched.normalizedTime() > 1.0f) finish(storyKey);
}

// finished_ goes up first so that update() does nothing more, and the panel's own object is
// destroyed last. A story key such as "isCanStory9" is saved as 1 in the store; the TimerManager
// flag of the same name is not touched here.
void UIPalace::finish(const std::string& storyKey) {
  finished_ = true;
  lb::PrefStore& prefs = world().prefs();
  if (!storyKey.empty()) prefs.setInt(storyKey, 1);
  lives::spendLife(prefs);
  Prefabs::LoadUI("UIStart");
  world().destroy(&object());
}

// These are the combinations that include the princess, less the winning one. MinisterEvent
// follows the same rule for the minister.
void UIPalace::PrincessEvent() {
  if (is(true, false, false) || is(true, false, true) || is(true, true, true)) show(princessRed);
}

void UIPalace::MinisterEvent() {
  if (is(false, true, false) || is(false, true, true) || is(true, true, true)) show(ministerRed);
}

// The branches do not overlap: one guest alone frightens the standing king, the win makes the
// seated one laugh, and the yellow waiter in any company gives the other laugh. With nobody met,
// nothing happens.
void UIPalace::CheerSoldierEvent() {
  if (is(true, false, false) || is(false, true, false)) {
    // Alone with the princess or the minister, the standing king sees what awaits him.
    if (lb::Animator* stand = animatorOf(kingStand)) stand->setBool("fear", true);
  } else if (winning()) {
    if (sitAnimator) sitAnimator->setBool("laugh", true);
    if (lb::Animator* cheer = animatorOf(cheerSoldier)) cheer->setEnabled(true);
  } else if (isHadMeetYellowWaiter) {
    if (sitAnimator) sitAnimator->setBool("laughDead", true);
  }
}

void UIPalace::SoldierEvent() {
  show(castle);
}

void UIPalace::Drawking() {
  // The castle gives way to the vehicle; no scene's list holds either, so update() does not undo
  // this.
  show(castle, false);
  show(vehicle);
}

void UIPalace::DrawkingToVehicle() {
  show(drawingKing, false);
  if (lb::Animator* cart = animatorOf(vehicle)) cart->setEnabled(true);
  show(straw);
  show(straw1);
  show(straw2);
}

void UIPalace::StrawEvent() {
  show(kingHead);
  // The parameter has to fit the state update() waits for: "kingHead" with the minister alone,
  // "kingHeadPrincess" with the princess alone. If the two disagreed, the scene could wait for a
  // state that is not played.
  if (lb::Animator* head = animatorOf(kingHead))
    head->setBool(is(false, true, false) ? "kingHead" : "kingHeadPrincess", true);
}
