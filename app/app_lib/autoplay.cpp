#include "app/app_lib/autoplay.h"

#include <cmath>
#include <sstream>

#include "engine/anim/animator.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"
#include "game/levels/guard_level.h"
#include "game/levels/ui_fight.h"
#include "game/menu/ui_start.h"

namespace lb::autoplay {

namespace {

bool shown(const Object* o) {
  return o && o->activeInHierarchy() && !o->destroyed();
}

bool inPose(const Animator* a, std::string_view state) {
  return a && a->isActiveAndEnabled() && a->stateName() == state;
}

// The first control in the panel a touch at its centre would press: shown, interactable and
// not covered by anything drawn above it.
Object* visibleButton(World& world, Object& o) {
  if (!o.activeSelf()) return nullptr;
  if (auto* b = o.get<Button>(); b && b->enabled() && b->interactable) {
    const Vec2 c = centreOf(o);
    if (buttonAt(world, c.x, c.y) == b) return &o;
  }
  for (const auto& ch : o.children())
    if (Object* found = visibleButton(world, *ch)) return found;
  return nullptr;
}

}  // namespace

Screen look(World& world) {
  Looker looker;
  return looker.look(world);
}

const Screen& Looker::look(World& world) {
  const bool fresh = world_ != &world || version_ != world.hierarchyVersion();
  if (fresh) {
    // The panel on top: the last shown panel under the canvas.
    world_ = &world;
    version_ = world.hierarchyVersion();
    kind_ = Screen{};
    panelName_.clear();
    fight_ = nullptr;
    guard_ = nullptr;
    draw_ = nullptr;
    visitorRuns_ = kingTurned_ = frozen_ = Seen{};
    Object* canvas = world.find("/Canvas");
    Object* top = nullptr;
    if (canvas) {
      for (auto it = canvas->children().rbegin(); it != canvas->children().rend(); ++it) {
        if ((*it)->isPanel() && !(*it)->destroyed() && (*it)->activeSelf()) {
          top = it->get();
          break;
        }
      }
    }
    if (top) {
      panelName_ = top->name();
      kind_.panelObject = top;
      if (top->get<UIStart>()) {
        kind_.kind = Screen::Kind::Menu;
      } else if (auto* a = top->get<UIFight>()) {
        kind_.kind = Screen::Kind::Assassin;
        fight_ = a;
      } else if (auto* g = static_cast<GuardLevel*>(top->getComponent(GuardLevel::staticClass()))) {
        kind_.kind = Screen::Kind::Guard;
        guard_ = g;
        draw_ = dynamic_cast<CatchDrawLevel*>(g);
      } else {
        kind_.kind = Screen::Kind::Story;
      }
    }
  }
  // The frame starts from the kind alone; the panel's name stays as it was unless it changed.
  Screen& s = frame_;
  std::string panel = std::move(s.panel);
  s = kind_;
  s.panel = fresh ? panelName_ : std::move(panel);
  switch (s.kind) {
    case Screen::Kind::Assassin: {
      const UIFight* a = fight_;
      s.walkingIn = a->killerAll && a->killerAll->localPosition().x < -10;
      s.warning = inPose(a->kingAnimator, "kingEyeMove");
      s.kingTurned = shown(a->kingLookBack);
      s.gauge = a->loadRed ? a->loadRed->fillAmount : 0;
      break;
    }
    case Screen::Kind::Guard: {
      const GuardLevel* g = guard_;
      // Both poses are the one animator's state: read it once.
      const Animator* visitor = g->killerAnimator;
      const bool runs =
          seen(visitorRuns_, visitor, [&] { return visitor && visitor->isActiveAndEnabled(); });
      const std::string* pose = runs ? &visitor->stateName() : nullptr;
      s.walkingIn = pose && *pose == "KillerWalk";
      s.windingUp = pose && *pose == "killerAttack";
      s.kingTurned = seen(kingTurned_, g->kinglookBack, [&] { return shown(g->kinglookBack); });
      if (draw_)
        s.frozen = seen(frozen_, draw_->killerStand, [&] { return shown(draw_->killerStand); });
      s.gauge = g->loadRed ? std::clamp(g->loadRed->fillAmount, 0.0f, 1.0f) : 0;
      break;
    }
    case Screen::Kind::Story:
      s.button = visibleButton(world, *const_cast<Object*>(s.panelObject));
      break;
    default:
      break;
  }
  return s;
}

namespace {

// A person needs a moment to react to what the screen shows.
int reactionFrames(Random& r) {
  return r.range(4, 9);
}

// How much more often explore plays a screen the sound way than any other way.
constexpr double kSoundWay = 4;

// Frames a player looks at a story screen before pressing its control.
constexpr int kStoryLookFrames = 60;

// What every policy that touches the screen does on screens without a fight: it looks at a
// story screen for a while and then presses the control that goes on.
class Base : public Policy {
 protected:
  explicit Base(uint64_t seed) : random_(seed ^ 0x9e3779b97f4a7c15ull) {}

  // Counts the frames the same screen has been up; true on the first frame of a new one.
  bool track(const Screen& s) {
    const bool fresh = s.panelObject != lastPanel_;
    lastPanel_ = s.panelObject;
    framesOn_ = fresh ? 0 : framesOn_ + 1;
    return fresh;
  }
  Action storyStep(const Screen& s, bool down, int lookFrames) {
    if (down) return {Action::Kind::Up};
    if (s.button && framesOn_ >= lookFrames) return {Action::Kind::Click, s.button};
    return {};
  }
  static Action press(bool down) { return down ? Action{} : Action{Action::Kind::Down}; }
  static Action lift(bool down) { return down ? Action{Action::Kind::Up} : Action{}; }

  Random random_;
  const Object* lastPanel_ = nullptr;
  int framesOn_ = 0;
};

// Never touches the screen.
class Idle : public Policy {
 public:
  Action act(const Screen&, bool down) override {
    return down ? Action{Action::Kind::Up} : Action{};
  }
};

// Presses at random moments and holds for a random time; presses story controls at random.
class RandomPlay : public Base {
 public:
  explicit RandomPlay(uint64_t seed) : Base(seed), hero_(random_.range(1, 7)) {}
  int hero() override { return hero_; }
  Action act(const Screen& s, bool down) override {
    track(s);
    if (s.kind == Screen::Kind::Story) {
      if (down) return {Action::Kind::Up};
      if (s.button && random_.range(0, 60) == 0) return {Action::Kind::Click, s.button};
      return {};
    }
    if (down) {
      if (--holdLeft_ <= 0) return {Action::Kind::Up};
      return {};
    }
    if (random_.range(0, 40) == 0) {
      holdLeft_ = random_.range(1, 121);
      return {Action::Kind::Down};
    }
    return {};
  }

 private:
  int hero_;
  int holdLeft_ = 0;
};

// Plays well. In an assassin level it holds while the king walks on and lets go when his eyes
// move; in a guard level it looks back as soon as it sees the visitor wind up.
class Careful : public Base {
 public:
  explicit Careful(uint64_t seed, int hero = 1) : Base(seed), hero_(hero) {}
  int hero() override { return hero_; }
  Action act(const Screen& s, bool down) override {
    if (track(s)) wait_ = -1;
    switch (s.kind) {
      case Screen::Kind::Assassin:
        return assassin(s, down);
      case Screen::Kind::Guard:
        return guard(s, down, true);
      case Screen::Kind::Story:
        return storyStep(s, down, kStoryLookFrames);
      default:
        return lift(down);
    }
  }

 protected:
  // Waits a reaction time while `cue` holds, then gives true once; false whenever it does not.
  bool reacted(bool cue) {
    if (!cue) {
      wait_ = -1;
      return false;
    }
    if (wait_ < 0) wait_ = reactionFrames(random_);
    if (wait_ == 0) {
      wait_ = -1;
      return true;
    }
    --wait_;
    return false;
  }
  Action assassin(const Screen& s, bool down) {
    const bool safe = !s.walkingIn && !s.kingTurned && !s.warning;
    if (down) return reacted(!safe) ? Action{Action::Kind::Up} : Action{};
    return reacted(safe) ? Action{Action::Kind::Down} : Action{};
  }
  // A look-back is a tap: down one frame, up the next. With `atWindUp` it waits for the
  // visitor to wind up; otherwise it looks back as soon as it can.
  Action guard(const Screen& s, bool down, bool atWindUp) {
    if (down) return {Action::Kind::Up};
    const bool cue = !s.kingTurned && !s.frozen && (atWindUp ? s.windingUp : true);
    return reacted(cue) ? Action{Action::Kind::Down} : Action{};
  }

  int hero_;
  int wait_ = -1;
};

// Varies heroes and timing so that every branch of the story gets taken: on each new screen
// it draws one way to play it, favouring the ways tried least often there by earlier runs.
class Explore : public Careful {
 public:
  Explore(uint64_t seed, const ExploreCounts* counts, std::vector<std::string> plan)
      : Careful(seed), counts_(counts), plan_(std::move(plan)) {
    static const std::vector<std::string> heroes = {"1", "2", "3", "4", "5", "6"};
    hero_ = std::stoi(choose("", heroes));
  }
  Action act(const Screen& s, bool down) override {
    if (track(s)) {
      wait_ = -1;
      started_ = -1;
      if (s.kind == Screen::Kind::Assassin) mode_ = choose(s.panel, assassinWays());
      if (s.kind == Screen::Kind::Guard) mode_ = choose(s.panel, guardWays());
      if (s.kind == Screen::Kind::Story) look_ = random_.range(30, 150);
      windUpFrames_ = 0;
      lookedEarly_ = false;
    }
    switch (s.kind) {
      case Screen::Kind::Assassin:
        if (mode_ == "reckless") return s.walkingIn ? lift(down) : press(down);
        return assassin(s, down);
      case Screen::Kind::Guard:
        return guardWay(s, down);
      case Screen::Kind::Story:
        return storyStep(s, down, look_);
      default:
        return lift(down);
    }
  }

 private:
  static const std::vector<std::string>& assassinWays() {
    static const std::vector<std::string> w = {"careful", "reckless"};
    return w;
  }
  // now: as soon as the king can look back; windup: when the visitor winds up; late: well
  // into the wind-up; never: lets the visitor finish.
  static const std::vector<std::string>& guardWays() {
    static const std::vector<std::string> w = {"windup", "now", "late", "never"};
    return w;
  }
  Action guardWay(const Screen& s, bool down) {
    if (mode_ == "never") return lift(down);
    // now: one look-back as soon as the level shows, then at each wind-up (looking back without
    // pause would keep the visitor standing still for good).
    if (mode_ == "now") {
      const Action a = guard(s, down, lookedEarly_);
      if (a.kind == Action::Kind::Down) lookedEarly_ = true;
      return a;
    }
    if (mode_ == "windup") return guard(s, down, true);
    // late: waits a drawn time into each wind-up before looking back.
    windUpFrames_ = s.windingUp ? windUpFrames_ + 1 : 0;
    if (s.windingUp && started_ < 0) started_ = random_.range(15, 90);
    if (!s.windingUp) started_ = -1;
    if (down) return {Action::Kind::Up};
    if (s.windingUp && !s.kingTurned && !s.frozen && windUpFrames_ >= started_)
      return {Action::Kind::Down};
    return {};
  }
  // Takes the next planned choice, or draws one by the weights of the earlier runs.
  std::string choose(const std::string& screen, const std::vector<std::string>& ways) {
    // The draw is made even when a plan gives the choice, so that a replay's later draws (the
    // reaction times) are those of the run it repeats.
    std::vector<double> weight;
    double total = 0;
    for (std::size_t i = 0; i < ways.size(); ++i) {
      // The first way is the sound one: taken most often, so that runs go deep into the story
      // and turn off it at a screen or two.
      const double sound = i == 0 && !screen.empty() ? kSoundWay : 1.0;
      weight.push_back(sound * (counts_ ? counts_->weight(screen, ways[i]) : 1.0));
      total += weight.back();
    }
    double r = random_.value() * total;
    std::string pick = ways.back();
    for (std::size_t i = 0; i < ways.size(); ++i) {
      if (r < weight[i]) {
        pick = ways[i];
        break;
      }
      r -= weight[i];
    }
    if (next_ < plan_.size()) pick = plan_[next_++];
    choices_.push_back({screen, pick});
    return pick;
  }

  const ExploreCounts* counts_;
  std::vector<std::string> plan_;
  std::size_t next_ = 0;
  std::string mode_;
  int look_ = kStoryLookFrames;
  int windUpFrames_ = 0;
  int started_ = -1;
  bool lookedEarly_ = false;
};

std::vector<std::string> splitPlan(const std::string& plan) {
  std::vector<std::string> out;
  std::stringstream ss(plan);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

double ExploreCounts::weight(const std::string& screen, const std::string& choice) const {
  Stat st;
  if (auto it = stats.find(screen); it != stats.end())
    if (auto jt = it->second.find(choice); jt != it->second.end()) st = jt->second;
  // Each ending lends a weight of one to the choices of the runs that reached it, shared among
  // those runs: a choice that led to several rare endings weighs much. Dividing by the square
  // root of the times taken leaves room for the choices seldom tried.
  return (1.0 + st.rarity) / std::sqrt(1.0 + st.taken);
}

bool knownPolicy(const std::string& name) {
  return name == "idle" || name == "random" || name == "careful" || name == "explore";
}

std::string planText(int hero, const std::vector<Choice>& choices) {
  std::string out = std::to_string(hero);
  for (const auto& c : choices) {
    if (c.screen.empty()) continue;  // the hero, already first
    out += "," + c.choice;
  }
  return out;
}

std::unique_ptr<Policy> makePolicy(const std::string& name, uint64_t seed,
                                   const ExploreCounts* counts, const std::string& plan,
                                   std::string* error) {
  if (!plan.empty() && name != "explore") {
    *error = "only the explore policy follows a plan";
    return nullptr;
  }
  if (name == "idle") return std::make_unique<Idle>();
  if (name == "random") return std::make_unique<RandomPlay>(seed);
  if (name == "careful") return std::make_unique<Careful>(seed);
  if (name == "explore") {
    std::vector<std::string> steps = splitPlan(plan);
    static const std::vector<std::string> valid = {"careful", "reckless", "now",
                                                   "windup",  "late",     "never"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const bool ok = i == 0 ? steps[i].size() == 1 && steps[i][0] >= '1' && steps[i][0] <= '6'
                             : std::find(valid.begin(), valid.end(), steps[i]) != valid.end();
      if (!ok) {
        *error = "plan \"" + plan + "\": step " + std::to_string(i + 1) + " \"" + steps[i] +
                 "\" is not " + (i == 0 ? "a hero 1 to 6" : "a way to play a screen");
        return nullptr;
      }
    }
    return std::make_unique<Explore>(seed, counts, std::move(steps));
  }
  *error = "unknown policy \"" + name + "\" (idle, random, careful, explore)";
  return nullptr;
}

}  // namespace lb::autoplay
