#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace lb {

enum class Ease {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  OutBack,
  InSine,
  OutSine,
  InOutSine
};
bool parseEase(std::string_view name, Ease* out);
float applyEase(Ease ease, float t);

// Tweens that move, scale, turn or fade an object over time. Advanced in the frame step after
// the animation controllers; a finished tween runs its completion.
class TweenSystem {
 public:
  enum class Kind { LocalMove, Scale, Rotate, Fade, Color };
  struct Tween {
    uint64_t id = 0;
    Object* target = nullptr;
    Kind kind = Kind::LocalMove;
    Vec3 from, to;  // colour tweens use x,y,z for r,g,b and `alphaTo` for a
    Color colorFrom, colorTo;
    bool fromSet = false;
    float duration = 1, delay = 0, elapsed = 0;
    Ease ease = Ease::OutQuad;
    int loops = 1;  // -1: forever
    bool yoyo = false;
    int loopsDone = 0;
    std::function<void()> onComplete;
    const void* owner = nullptr;
    // When set, the tween dies without completing as soon as this answers false.
    std::function<bool()> keepGoing;
    bool dead = false;
  };

  // Moves `target` to the local position `to` over `seconds`; returns the tween's id.
  uint64_t localMove(Object* target, Vec3 to, float seconds, Ease ease = Ease::OutQuad,
                     std::function<void()> onComplete = {});
  uint64_t add(Tween tween);
  Tween* find(uint64_t id);
  void kill(uint64_t id);
  void killOwner(const void* owner);
  void forget(const Object* target);
  void advance(float dt);
  std::size_t count() const { return tweens_.size(); }
  void clear() { tweens_.clear(); }

 private:
  void applyAt(Tween& t, float progress);
  std::vector<Tween> tweens_;
  uint64_t nextId_ = 0;
};

// A tween described in a template: it plays when enabled and stops when disabled.
class TweenComponent : public Component {
  LB_COMPONENT(TweenComponent)
 public:
  std::string kind = "localMove";  // localMove, scale, rotate, fade, color
  Object* target = nullptr;        // null: this object
  Vec3 from;
  bool useFrom = false;
  Vec3 to;
  Color colorTo;
  float duration = 1;
  float delay = 0;
  std::string ease = "outQuad";
  int loops = 1;
  bool yoyo = false;
  bool autoPlay = true;
  // Completion: the operation `completeOp` of component `completeComponent` on
  // `completeTarget` (this object when unset).
  Object* completeTarget = nullptr;
  std::string completeComponent;
  std::string completeOp;
  // Keeps playing while its object is switched off (a door that finishes opening behind a
  // cover); only disabling the component itself or destroying it stops the tween then.
  bool playWhileHidden = false;

  void play();
  void stop();
  bool playing() const;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  uint64_t tween_ = 0;
};

void registerTweenClasses();

}  // namespace lb
