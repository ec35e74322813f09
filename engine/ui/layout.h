#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace lb {

class World;

// The part of the canvas that shows on every screen without a notch or a status bar over it,
// in canvas units about the canvas centre: on a screen taller than the design shape
// (720 x 1280), the rectangle of the design shape centred in the canvas; otherwise the canvas.
struct SafeArea {
  float x0, y0, x1, y1;
};
SafeArea safeArea(const World& world);

// Fits a panel drawn for the design canvas (720 x 1280 units) to any screen shape, so that the
// part of it the story happens in, its design area (`width` x `height`), is whole on the screen.
// The panel is scaled evenly, as far as the design height fills the canvas height and no further
// than the design width still fits: with the whole design width kept (the default) a tall phone
// shows the design canvas with more of the backdrops above and below it, as a tablet shows more
// at the sides, and nothing the story needs is cut; a panel that keeps a narrower width (0: none)
// grows on a tall phone until that width just fills it. Its rectangle is kept on the canvas
// edges, so what is anchored to an edge stays at that edge, and its backdrops, which reach past
// the design canvas, fill the rest. On the design shape itself nothing changes.
class DesignFit : public Component {
  LB_COMPONENT(DesignFit)
 public:
  float height = 1280;
  float width = 720;  // the design width that stays on screen; 0: none

  void awake() override;
  void onEnable() override;
  void update() override;
  // The even scale for a canvas of that size: the design height fills it, unless the kept width
  // would not fit then; never shrinking the panel (the canvas is at least the design size).
  static float fitScale(Vec2 canvas, float designHeight, float keptWidth);
  void fit();
};

// Marks a heads-up layer (gauges, hearts, tips, buttons): it and what it holds are drawn after
// the rest of the panel it belongs to (the canvas child above it), so no figure of the story
// ever covers it, and its anchors are kept inside the safe area, so that on a tall phone it
// keeps clear of the notch and the status bar as the menu does. Its own anchors, as the
// template gives them, are read as places on the safe area rather than on its parent.
class HudLayer : public Component {
  LB_COMPONENT(HudLayer)
 public:
  void awake() override;
  void onEnable() override;
  void update() override;
  void fit();

 private:
  bool read_ = false;
  Vec2 anchorMin_, anchorMax_;
};

// Keeps every framing rule of the active tree in place, parents first. The renderer calls it
// before each draw, so that a panel made since the last frame is drawn framed, as it will be
// once it has run.
void fitLayouts(World& world);

}  // namespace lb
