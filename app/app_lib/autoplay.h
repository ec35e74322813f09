#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"

class UIFight;
class GuardLevel;
class CatchDrawLevel;

namespace lb {

class Object;
class World;

namespace autoplay {

// What a player can see of the screen in one frame: which screen is up, and on a fight screen
// the poses and the gauge. Policies decide from this alone, never from the game's own state.
struct Screen {
  enum class Kind { None, Menu, Assassin, Guard, Story };
  Kind kind = Kind::None;
  std::string panel;  // the screen on top
  const Object* panelObject = nullptr;
  bool walkingIn = false;    // the hero (assassin level) or the visitor (guard level) walks in
  bool warning = false;      // assassin level: the king's eyes move, he is about to turn
  bool kingTurned = false;   // the king has turned round
  bool windingUp = false;    // guard level: the visitor is in his attack pose
  bool frozen = false;       // guard level: the visitor stands still, caught looking innocent
  float gauge = 0;           // the attack gauge (assassin level) or the life gauge (guard level)
  Object* button = nullptr;  // a control to go on with, visible and not covered (story screens)
};

// Reads the screen as a player sees it.
Screen look(World& world);

// Reads the screen frame after frame, as look does; which panel is on top and what kind of
// screen it is are found again only when objects were switched, added, moved or removed.
class Looker {
 public:
  // What the screen shows now; good until the next look.
  const Screen& look(World& world);

 private:
  const World* world_ = nullptr;
  uint64_t version_ = ~0ull;
  // The panel on top and its kind, without the frame's poses (and without the panel's name,
  // kept apart so that it is copied into the frame's screen once per version, not every frame).
  Screen kind_;
  std::string panelName_;
  Screen frame_;  // the frame's screen, handed out by reference
  const UIFight* fight_ = nullptr;
  const GuardLevel* guard_ = nullptr;
  const CatchDrawLevel* draw_ = nullptr;
  // What is shown and which animators run changes only with the version above: each is worked
  // out once per version for the object (or animator) the level points at.
  struct Seen {
    const void* what = nullptr;
    bool known = false;
    bool yes = false;
  };
  template <class Work>
  static bool seen(Seen& s, const void* what, Work&& work) {
    if (!s.known || s.what != what) s = {what, true, work()};
    return s.yes;
  }
  Seen visitorRuns_, kingTurned_, frozen_;
};

// One frame of input: nothing, the finger down or up (at the centre of the screen, the input
// area of the fight levels), or a tap on a control.
struct Action {
  enum class Kind { None, Down, Up, Click } kind = Kind::None;
  Object* target = nullptr;
};

// What earlier runs made of each choice on each screen: how often it was taken, and how rare
// the endings were that the runs taking it reached. The explore policy favours choices that led
// to many rare endings, and those tried least.
struct ExploreCounts {
  struct Stat {
    int taken = 0;
    double rarity = 0;  // the sum over those runs of 1 / (runs that reached the same ending)
  };
  std::map<std::string, std::map<std::string, Stat>> stats;  // screen ("" = the menu) -> choice
  double weight(const std::string& screen, const std::string& choice) const;
};

// One choice a policy made, for the report and for replaying the run.
struct Choice {
  std::string screen;
  std::string choice;
};

class Policy {
 public:
  virtual ~Policy() = default;
  // The hero to confirm in the menu before the start (1 to 6).
  virtual int hero() { return 1; }
  // The input for the next frame, given the screen and whether the finger is down now.
  virtual Action act(const Screen& screen, bool down) = 0;
  const std::vector<Choice>& choices() const { return choices_; }

 protected:
  std::vector<Choice> choices_;
};

// The policies by name: idle, random, careful, explore. `seed` is the run's; `counts` steers
// explore (may be null); a non-empty `plan` ("3,careful,windup,...": the hero, then each
// choice in order) makes explore repeat an earlier run's choices. Null with `error` for an
// unknown name or a plan that cannot be read.
std::unique_ptr<Policy> makePolicy(const std::string& name, uint64_t seed,
                                   const ExploreCounts* counts, const std::string& plan,
                                   std::string* error);
bool knownPolicy(const std::string& name);
// The hero and the choices as a plan text that makePolicy reads back.
std::string planText(int hero, const std::vector<Choice>& choices);

}  // namespace autoplay
}  // namespace lb
