#pragma once

#include <cmath>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/ui.h"

// Small steps the level code takes on template objects that may be missing: a missing object
// leaves its step undone.
namespace levels {

inline void setShown(lb::Object* o, bool shown) {
  if (o) o->setActive(shown);
}

inline bool isShown(const lb::Object* o) {
  return o && o->activeSelf();
}

inline void setImage(lb::Image* image, bool enabled) {
  if (image) image->setEnabled(enabled);
}

// Turns an angle about the screen axis part of the way towards another along the shorter arc,
// as a spherical interpolation of two rotations about one axis does.
inline float turnTowards(float from, float to, float t) {
  float delta = std::fmod(to - from, 360.0f);
  if (delta > 180) delta -= 360;
  if (delta <= -180) delta += 360;
  return from + delta * t;
}

inline lb::Color lerpColor(lb::Color a, lb::Color b, float t) {
  return {lb::lerp(a.r, b.r, t), lb::lerp(a.g, b.g, t), lb::lerp(a.b, b.b, t),
          lb::lerp(a.a, b.a, t)};
}

}  // namespace levels
