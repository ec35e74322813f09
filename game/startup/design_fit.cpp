#include "game/startup/design_fit.h"

#include <algorithm>

#include "engine/core/world.h"

LB_REGISTER(DesignFit, lb::Component) {
  b.field("height", &DesignFit::height);
}

void DesignFit::awake() {
  fit();
}

void DesignFit::onEnable() {
  fit();
}

// The canvas changes size with the window, so the fit is kept every frame.
void DesignFit::update() {
  fit();
}

float DesignFit::fitScale(float canvasHeight, float designHeight) {
  if (designHeight <= 0 || canvasHeight <= 0) return 1;
  return std::max(canvasHeight / designHeight, 1.0f);
}

void DesignFit::fit() {
  const lb::Object* parent = object().parent();
  if (!parent) return;
  const lb::Vec2 canvas = parent->size();
  const float k = fitScale(canvas.y, height);
  lb::RectTransform& r = object().rect();
  // Stretched over the parent, the rectangle is the canvas less the size delta: make it the
  // canvas seen at scale k, so that, once scaled, it lies exactly on the canvas edges.
  const float ax = r.anchorMax.x - r.anchorMin.x, ay = r.anchorMax.y - r.anchorMin.y;
  r.sizeDelta = {canvas.x / k - canvas.x * ax, canvas.y / k - canvas.y * ay};
  r.localScale = {k, k, 1};
}
