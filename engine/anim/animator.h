#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"

namespace lb {

class Image;
class Text;

// A stable id for a parameter name (the same in every run).
int32_t animatorHash(std::string_view name);

struct AnimKey {
  float time = 0;
  Json value;
};

struct AnimTrack {
  std::string path;      // relative to the animated object; "" is the object itself
  std::string property;  // pos, rot, scale, color, alpha, active, picture, fill
  // The property as read when the clip is loaded, so that a frame need not compare names.
  enum class Prop { Pos, Rot, Scale, Color, Alpha, Fill, Active, Picture } prop = Prop::Pos;
  std::vector<float> times;
  std::vector<std::vector<float>> numbers;  // numeric properties
  // The numbers the property takes of each key, key after key, in one block (a frame reads two
  // neighbouring keys): `width` to a key.
  std::vector<float> flat;
  std::size_t width = 0;
  std::vector<Json> steps;  // active / picture
};

struct AnimEvent {
  float time = 0;
  std::string op;
  std::string arg;
  // A component class: the event goes to the nearest object carrying one, from the animator's
  // own object up through its parents, so that a figure's clip can steer the screen it sits in.
  // Empty: the components of the animator's own object.
  std::string receiver;
};

struct AnimClip {
  std::string name;
  float length = 1;
  bool loop = true;
  std::vector<AnimTrack> tracks;
  std::vector<AnimEvent> events;
};

struct AnimCondition {
  int32_t param = 0;
  std::string paramName;
  enum class Mode { If, IfNot, Greater, Less, Equals, NotEqual } mode = Mode::If;
  float threshold = 0;
};

struct AnimTransition {
  int from = -1;  // -1: from any state
  int to = 0;
  std::vector<AnimCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;
};

struct AnimState {
  std::string name;
  std::shared_ptr<const AnimClip> clip;  // may be null: an empty state
  float speed = 1;
};

struct AnimParam {
  std::string name;
  int32_t id = 0;  // animatorHash(name)
  enum class Type { Bool, Trigger, Int, Float } type = Type::Bool;
  float defaultValue = 0;
};

struct AnimController {
  std::string name;
  std::vector<AnimParam> params;
  std::vector<AnimState> states;
  std::vector<AnimTransition> transitions;
  // The transitions a frame looks at, in their order: those from any state, and those from each
  // state (by index).
  std::vector<std::size_t> fromAny;
  std::vector<std::vector<std::size_t>> fromState;
  int defaultState = 0;
  int stateIndex(std::string_view name) const;
};

// Reads controllers and clips from "<dir>/<name>.controller.json" and "<dir>/<name>.clip.json".
class AnimLibrary {
 public:
  explicit AnimLibrary(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // Null with `error` naming the file, the place and the reason.
  std::shared_ptr<const AnimController> controller(const std::string& name, std::string* error);
  std::shared_ptr<const AnimClip> clip(const std::string& name, std::string* error);

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::shared_ptr<const AnimController>> controllers_;
  std::map<std::string, std::shared_ptr<const AnimClip>> clips_;
};

// Plays a controller on its object's subtree. Layer 0 only.
class Animator : public Component {
  LB_COMPONENT(Animator)
 public:
  std::string controller;
  float speed = 1;

  void setBool(std::string_view name, bool value) {
    setParam(animatorHash(name), value ? 1.0f : 0.0f);
  }
  void setBool(int32_t id, bool value) { setParam(id, value ? 1.0f : 0.0f); }
  void setTrigger(std::string_view name) { setParam(animatorHash(name), 1.0f); }
  void setTrigger(int32_t id) { setParam(id, 1.0f); }
  void resetTrigger(std::string_view name) { setParam(animatorHash(name), 0.0f); }
  void setInteger(std::string_view name, int value) {
    setParam(animatorHash(name), static_cast<float>(value));
  }
  void setInteger(int32_t id, int value) { setParam(id, static_cast<float>(value)); }
  void setFloat(std::string_view name, float value) { setParam(animatorHash(name), value); }
  bool getBool(std::string_view name) const { return param(animatorHash(name)) != 0; }
  int getInteger(std::string_view name) const {
    return static_cast<int>(param(animatorHash(name)));
  }
  float getFloat(std::string_view name) const { return param(animatorHash(name)); }

  // The current state of layer 0: its name, and its normalized time (1 = played through once;
  // it keeps growing past 1).
  const std::string& stateName() const;
  bool isInState(std::string_view name) const { return stateName() == name; }
  float normalizedTime() const;
  void play(std::string_view state, float normalizedTime = 0);
  const AnimController* controllerData() const { return data_.get(); }

  // Frame step: transitions, then time, tracks and events.
  void advance(float dt);

  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  void setParam(int32_t id, float value);
  float param(int32_t id) const;
  bool load();
  void enter(int state);
  void apply(float clipTime);
  void fireEvents(float from, float to);
  // Calls the event's operation on its receivers; false when there is none.
  bool deliver(const AnimEvent& ev);
  bool conditionsHold(const AnimTransition& t) const;

  std::shared_ptr<const AnimController> data_;
  // Parameter ids and values: the controller's own first, in its order, then any other set by
  // name. A handful, looked up every frame: a short list beats a hash map.
  std::vector<std::pair<int32_t, float>> params_;
  // One per track of the current clip: the object it moves, the picture and text on it, and the
  // key the last frame was at (time only moves on within a state).
  struct Bound {
    Object* object = nullptr;
    Image* image = nullptr;
    Text* text = nullptr;
    std::size_t key = 0;
  };
  std::vector<Bound> bound_;
  uint64_t boundVersion_ = 0;
  int state_ = -1;
  float stateTime_ = 0;  // seconds in the current state, scaled by speed
  bool loaded_ = false;
  bool registered_ = false;
};

void registerAnimClasses();

}  // namespace lb
