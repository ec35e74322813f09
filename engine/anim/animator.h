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
  // What a frame reads comes first, so that it shares as few cache lines as it can.
  // The property as read when the clip is loaded, so that a frame need not compare names.
  enum class Prop { Pos, Rot, Scale, Color, Alpha, Fill, Active, Picture } prop = Prop::Pos;
  // Every key gives the same value, and so would every point between two keys: a frame writes
  // the first key's value without looking for keys.
  bool constant = false;
  std::size_t width = 0;
  std::vector<float> times;
  // The numbers the property takes of each key, key after key, in one block (a frame reads two
  // neighbouring keys): `width` to a key.
  std::vector<float> flat;
  std::vector<uint8_t> switches;      // active: on (1) or off (0), one a key
  std::vector<std::string> pictures;  // picture: a name a key
  std::string path;                   // relative to the animated object; "" is the object itself
  std::string property;               // pos, rot, scale, color, alpha, active, picture, fill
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
  // Where the parameter sits in an animator's values once the controller has set them up (its
  // parameters come first, in their order, one place to a name).
  std::size_t slot = 0;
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
  // The transitions a frame looks at in each state (by index), in their order: those from any
  // state that lead to another, then those from the state itself.
  std::vector<std::vector<std::size_t>> looked;
  // Whether one of a state's transitions waits for an exit time, so that whether it is taken
  // depends on more than the parameters.
  std::vector<uint8_t> timed;
  int defaultState = 0;
  int stateIndex(std::string_view name) const;
};

// The time into a looping clip of `length` seconds after `time` seconds: exactly
// std::fmod(time, length). `passes` is a guess at the number of whole passes in `time` (as the
// last frame left it, 0 to start); it is updated. Most frames the guess or the next number
// gives the remainder without the division loop.
float loopTime(float time, float length, uint32_t* passes);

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
  // Inlined into the frame step, which calls it for every animator every frame.
  [[gnu::always_inline]] inline void apply(const AnimClip& clip, float clipTime);
  void fireEvents(float from, float to);
  // Calls the event's operation on its receivers; false when there is none.
  bool deliver(const AnimEvent& ev);
  bool conditionsHold(const AnimTransition& t) const;

  std::shared_ptr<const AnimController> data_;
  // Parameter ids and values: the controller's own first, in its order, then any other set by
  // name. A handful, looked up every frame: a short list beats a hash map.
  std::vector<std::pair<int32_t, float>> params_;
  // Counts changes of the values. No transition of `quietState_` was taken when they stood at
  // `quietVersion_`, and none of them waits for a time: until a value changes, none will be.
  uint64_t paramsVersion_ = 0;
  uint64_t quietVersion_ = ~0ull;
  int quietState_ = -1;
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
  uint32_t passes_ = 0;   // whole passes of a looping clip, as the last frame found them
  uint64_t entries_ = 0;  // counts the states entered: a track may start the animator over
  float stateTime_ = 0;   // seconds in the current state, scaled by speed
  bool loaded_ = false;
  bool registered_ = false;
};

void registerAnimClasses();

}  // namespace lb
