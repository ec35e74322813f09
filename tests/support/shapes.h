#pragma once

#include "engine/core/world.h"
#include "tests/support/references.h"

namespace lb::test {

// The display shapes the game is looked at on: a tall phone, a standard one and a tablet, each
// with the render size the start-up fitting asks for on it.
struct Shape {
  const char* name;
  int displayW, displayH;  // the display
  int renderW, renderH;    // the render size the start-up fitting asks for on it
};

inline constexpr Shape kShapes[] = {
    {"tall", 1080, 2340, 721, 1560},
    {"standard", 1080, 1920, 721, 1280},
    {"wide", 1536, 2048, 961, 1280},
};

// A deterministic world over the built resources, on the shape's display.
inline WorldSettings builtResourcesOn(const Shape& shape) {
  WorldSettings s = builtResources();
  s.deterministic = true;
  s.displayWidth = shape.displayW;
  s.displayHeight = shape.displayH;
  return s;
}

}  // namespace lb::test
