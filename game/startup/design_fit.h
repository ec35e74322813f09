#pragma once

#include "engine/core/component.h"

// Fits a panel drawn for the design canvas (720 x 1280 units) to any screen shape. The panel is
// scaled evenly so that its design height fills the canvas height: on a tall phone the scene grows
// and its sides are cut, so that no band of nothing shows above or below it; on a wider screen it
// keeps its size and its backdrops, which reach past the design width, fill the sides. Its
// rectangle is kept on the canvas edges, so what is anchored to an edge (the heart row, the
// buttons at the bottom) stays at that edge. On the design shape itself nothing changes.
class DesignFit : public lb::Component {
  LB_COMPONENT(DesignFit)
 public:
  float height = 1280;

  void awake() override;
  void onEnable() override;
  void update() override;
  // The even scale for a canvas that high: the design height fills it, never shrinking the
  // panel (the canvas is at least the design size in both directions).
  static float fitScale(float canvasHeight, float designHeight);
  void fit();
};
