/*
 * Moves, scales, turns and recolours objects over time, either for code that hands a tween to the
 * system or for a component set up by named fields. The component turns its fields into a tween
 * and keeps the id, by which it later stops the tween or asks whether it still runs. Each frame
 * step works out a tween's progress, bends it by the ease and writes the result to the target.
 * Killing only marks an entry; the frame step skips marked entries, removes them at its end and
 * then runs the completions.
 */
#include "engine/anim/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace lb {

// On false, out is left untouched, so the caller keeps whatever ease it held before.
bool parseEase(std::string_view name, Ease* out) {
  static const std::pair<const char*, Ease> names[] = {
      {"linear", Ease::Linear},         {"inQuad", Ease::InQuad},      {"outQuad", Ease::OutQuad},
      {"inOutQuad", Ease::InOutQuad},   {"inCubic", Ease::InCubic},    {"outCubic", Ease::OutCubic},
      {"inOutCubic", Ease::InOutCubic}, {"outBack", Ease::OutBack},    {"inSine", Ease::InSine},
      {"outSine", Ease::OutSine},       {"inOutSine", Ease::InOutSine}};
  for (const auto& [n, e] : names)
    if (name == n) {
      *out = e;
      return true;
    }
  return false;
}

float applyEase(Ease ease, float t) {
  constexpr float kPi = 3.14159265358979f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    // The halves meet at t = 0.5, where both formulas give 0.5; at 0.75 the second gives -1 + 2.5
    // * 0.75 = 0.875.
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      const float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : (t - 1) * (2 * t - 2) * (2 * t - 2) + 1;
    // Overshoots before settling: at t = 0.5, u is -0.5 and the result is about 1.088, while t = 0
    // and t = 1 still give 0 and 1.
    case Ease::OutBack: {
      const float s = 1.70158f, u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
  }
  return t;
}

uint64_t TweenSystem::localMove(Object* target, Vec3 to, float seconds, Ease ease,
                                std::function<void()> onComplete) {
  Tween t;
  t.target = target;
  t.kind = Kind::LocalMove;
  t.to = to;
  t.duration = seconds;
  t.ease = ease;
  t.onComplete = std::move(onComplete);
  return add(std::move(t));
}

// Returns the id rather than a pointer, since the entry may move or be erased while the caller
// still holds on to it.
uint64_t TweenSystem::add(Tween tween) {
  tween.id = ++nextId_;
  tweens_.push_back(std::move(tween));
  return nextId_;
}

TweenSystem::Tween* TweenSystem::find(uint64_t id) {
  for (auto& t : tweens_)
    if (t.id == id && !t.dead) return &t;
  return nullptr;
}

// The entry stays in the list until advance() erases it, so a kill during the loop there shifts no
// index. A killed tween does not reach its completion.
void TweenSystem::kill(uint64_t id) {
  for (auto& t : tweens_)
    if (t.id == id) t.dead = true;
}

void TweenSystem::killOwner(const void* owner) {
  for (auto& t : tweens_)
    if (t.owner == owner) t.dead = true;
}

void TweenSystem::forget(const Object* target) {
  for (auto& t : tweens_)
    if (t.target == target) t.dead = true;
}

// Expects a non-null target and a start value already set; advance() sees to both before calling.
void TweenSystem::applyAt(Tween& t, float progress) {
  const float e = applyEase(t.ease, progress);
  Object& o = *t.target;
  switch (t.kind) {
    case Kind::LocalMove: {
      const Vec3 p = lerp(t.from, t.to, e);
      o.setAnchoredPosition({p.x, p.y});
      o.rect().anchoredPosition.z = p.z;
      break;
    }
    case Kind::Scale:
      o.rect().localScale = lerp(t.from, t.to, e);
      break;
    case Kind::Rotate:
      o.rect().rotation = lerp(t.from.z, t.to.z, e);
      break;
    // A fade writes alpha alone, so red, green and blue changed by other code meanwhile are kept.
    // An image and a text on the same object both get the value.
    case Kind::Fade:
    case Kind::Color: {
      Color c{lerp(t.colorFrom.r, t.colorTo.r, e), lerp(t.colorFrom.g, t.colorTo.g, e),
              lerp(t.colorFrom.b, t.colorTo.b, e), lerp(t.colorFrom.a, t.colorTo.a, e)};
      if (auto* img = o.get<Image>()) {
        if (t.kind == Kind::Fade)
          img->color.a = c.a;
        else
          img->color = c;
      }
      if (auto* txt = o.get<Text>()) {
        if (t.kind == Kind::Fade)
          txt->color.a = c.a;
        else
          txt->color = c;
      }
      break;
    }
  }
}

void TweenSystem::advance(float dt) {
  // Completions may start new tweens: only the tweens that exist now advance in this step.
  const std::size_t count = tweens_.size();
  std::vector<std::function<void()>> done;
  for (std::size_t i = 0; i < count; ++i) {
    Tween& t = tweens_[i];
    if (t.dead || !t.target) continue;
    // Asked before the delay is counted, so a tween still waiting can be ended too. It ends
    // without its completion.
    if (t.keepGoing && !t.keepGoing()) {
      t.dead = true;
      continue;
    }
    float step = dt;
    if (t.delay > 0) {
      t.delay -= dt;
      if (t.delay > 0) continue;
      // With 0.1 s of delay left and a dt of 0.25, delay becomes -0.15 and the tween moves on by
      // 0.15 s.
      step = -t.delay;  // what is left of this frame after the delay
      t.delay = 0;
    }
    // The start is read only once the delay is over, so the tween sets out from where the target
    // is by then. Later loops reuse it instead of starting from the end of the last pass.
    if (!t.fromSet) {
      Object& o = *t.target;
      const Vec2 a = o.anchoredPosition();
      switch (t.kind) {
        case Kind::LocalMove:
          t.from = {a.x, a.y, o.rect().anchoredPosition.z};
          break;
        case Kind::Scale:
          t.from = o.rect().localScale;
          break;
        case Kind::Rotate:
          t.from = {0, 0, o.rect().rotation};
          break;
        case Kind::Fade:
        case Kind::Color:
          if (auto* img = o.get<Image>())
            t.colorFrom = img->color;
          else if (auto* txt = o.get<Text>())
            t.colorFrom = txt->color;
          break;
      }
      t.fromSet = true;
    }
    t.elapsed += step;
    // A duration of zero or less finishes the pass in a single step.
    const float progress = t.duration > 0 ? std::min(t.elapsed / t.duration, 1.0f) : 1.0f;
    // Odd passes run back along the same curve. Each direction counts as a loop, so there and back
    // takes loops = 2.
    const bool backwards = t.yoyo && (t.loopsDone % 2 == 1);
    applyAt(t, backwards ? 1 - progress : progress);
    if (progress < 1) continue;
    ++t.loopsDone;
    // A negative count repeats until killed; 0 and 1 both play once.
    if (t.loops < 0 || t.loopsDone < t.loops) {
      t.elapsed = 0;
      continue;
    }
    t.dead = true;
    if (t.onComplete) done.push_back(std::move(t.onComplete));
  }
  std::erase_if(tweens_, [](const Tween& t) { return t.dead; });
  // Run after the loop and the erase, so a completion can add or kill tweens without disturbing
  // either.
  for (auto& fn : done) fn();
}

// Since Play is an op and completions are delivered by op name, one tween's completion can start
// another TweenComponent.
LB_REGISTER(TweenComponent, Component) {
  b.field("kind", &TweenComponent::kind)
      .field("target", &TweenComponent::target)
      .field("from", &TweenComponent::from)
      .field("useFrom", &TweenComponent::useFrom)
      .field("to", &TweenComponent::to)
      .field("colorTo", &TweenComponent::colorTo)
      .field("duration", &TweenComponent::duration)
      .field("delay", &TweenComponent::delay)
      .field("ease", &TweenComponent::ease)
      .field("loops", &TweenComponent::loops)
      .field("yoyo", &TweenComponent::yoyo)
      .field("autoPlay", &TweenComponent::autoPlay)
      .field("completeTarget", &TweenComponent::completeTarget)
      .field("completeComponent", &TweenComponent::completeComponent)
      .field("completeOp", &TweenComponent::completeOp)
      .field("playWhileHidden", &TweenComponent::playWhileHidden)
      .op("Play", &TweenComponent::play);
}

void TweenComponent::play() {
  World& w = world();
  // Restarting drops the running tween along with its completion. If the kind below is unknown,
  // tween_ keeps the dead id, which find() ignores, so playing() gives false.
  w.tweens().kill(tween_);
  TweenSystem::Tween t;
  t.target = target ? target : &object();
  t.owner = this;
  if (kind == "localMove")
    t.kind = TweenSystem::Kind::LocalMove;
  else if (kind == "scale")
    t.kind = TweenSystem::Kind::Scale;
  else if (kind == "rotate")
    t.kind = TweenSystem::Kind::Rotate;
  else if (kind == "fade")
    t.kind = TweenSystem::Kind::Fade;
  else if (kind == "color")
    t.kind = TweenSystem::Kind::Color;
  else {
    w.error(object().path() + ": tween kind '" + kind +
            "' is not one of localMove, scale, rotate, fade, color");
    return;
  }
  if (!parseEase(ease, &t.ease))
    w.error(object().path() + ": unknown ease '" + ease + "', using outQuad");
  t.to = to;
  t.colorTo = colorTo;
  // A fade takes its final alpha from to.x, not from colorTo.
  if (t.kind == TweenSystem::Kind::Fade) t.colorTo.a = to.x;
  // The angle may be given in z or x, and z wins unless it is 0: {90, 0, 0} turns to 90.
  if (t.kind == TweenSystem::Kind::Rotate) t.to = {0, 0, to.z != 0 ? to.z : to.x};
  if (useFrom) {
    t.from = from;
    // Fade and color leave this false, so they read their start from the target on their first
    // moving step.
    t.fromSet = t.kind == TweenSystem::Kind::LocalMove || t.kind == TweenSystem::Kind::Scale;
    if (t.kind == TweenSystem::Kind::Rotate) {
      t.from = {0, 0, from.z != 0 ? from.z : from.x};
      t.fromSet = true;
    }
  }
  t.duration = duration;
  t.delay = delay;
  t.loops = loops;
  t.yoyo = yoyo;
  // A hidden component hears nothing of being disabled, so the tween asks.
  if (playWhileHidden) t.keepGoing = [this] { return enabled(); };
  if (!completeOp.empty()) {
    // The tween dies with this component (onDestroy), so `this` is alive when it ends.
    t.onComplete = [this] {
      Object* o = completeTarget ? completeTarget : &object();
      for (const auto& c : o->components()) {
        const ClassInfo* want =
            completeComponent.empty() ? nullptr : ClassRegistry::get().find(completeComponent);
        // An empty class name lets every component try the op. An unregistered one matches none,
        // which leads to the error below.
        if (!completeComponent.empty() && (!want || !c->classInfo().isA(*want))) continue;
        // Only the first component that accepts the op gets it.
        if (c->callOp(completeOp)) return;
      }
      world().error(object().path() + ": tween completion '" + completeOp + "' has no receiver");
    };
  }
  tween_ = w.tweens().add(std::move(t));
}

void TweenComponent::stop() {
  world().tweens().kill(tween_);
  tween_ = 0;
}

bool TweenComponent::playing() const {
  return tween_ != 0 && world().tweens().find(tween_) != nullptr;
}

void TweenComponent::onEnable() {
  // Shown again while still playing: carry on rather than start over.
  if (playWhileHidden && playing()) return;
  if (autoPlay) play();
}

void TweenComponent::onDisable() {
  // Still enabled here means that the component itself was not switched off, so the tween plays
  // on.
  if (playWhileHidden && enabled()) return;
  stop();
}

void TweenComponent::onDestroy() {
  // Kills by owner rather than by tween_, which catches every tween whose callbacks hold this
  // component.
  world().tweens().killOwner(this);
}

void registerTweenClasses() {
  TweenComponent::staticClass();
}

}  // namespace lb
