#include "engine/ui/layout.h"

#include <algorithm>
#include <functional>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace lb {

namespace {
constexpr float kDesignAspect = 1280.0f / 720.0f;  // height over width
}

SafeArea safeArea(const World& world) {
  const Vec2 c = world.canvasSize();
  const float tallest = c.x * kDesignAspect;
  const float h = std::min(c.y, tallest);
  return {-c.x / 2, -h / 2, c.x / 2, h / 2};
}

LB_REGISTER(DesignFit, Component) {
  b.field("height", &DesignFit::height).field("width", &DesignFit::width);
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

float DesignFit::fitScale(Vec2 canvas, float designHeight, float keptWidth) {
  if (designHeight <= 0 || canvas.y <= 0) return 1;
  float k = canvas.y / designHeight;
  if (keptWidth > 0 && canvas.x > 0) k = std::min(k, canvas.x / keptWidth);
  return std::max(k, 1.0f);
}

void DesignFit::fit() {
  const Object* parent = object().parent();
  if (!parent) return;
  const Vec2 canvas = parent->size();
  const float k = fitScale(canvas, height, width);
  RectTransform& r = object().rect();
  // Stretched over the parent, the rectangle is the canvas less the size delta: make it the
  // canvas seen at scale k, so that, once scaled, it lies exactly on the canvas edges.
  const float ax = r.anchorMax.x - r.anchorMin.x, ay = r.anchorMax.y - r.anchorMin.y;
  r.sizeDelta = {canvas.x / k - canvas.x * ax, canvas.y / k - canvas.y * ay};
  r.localScale = {k, k, 1};
}

LB_REGISTER(HudLayer, Component) {}

void HudLayer::awake() {
  fit();
}

void HudLayer::onEnable() {
  fit();
}

void HudLayer::update() {
  fit();
}

void HudLayer::fit() {
  RectTransform& r = object().rect();
  if (!read_) {
    anchorMin_ = r.anchorMin;
    anchorMax_ = r.anchorMax;
    read_ = true;
  }
  const Object* parent = object().parent();
  const SafeArea safe = safeArea(world());
  const Vec2 canvas = world().canvasSize();
  if (!parent || (safe.y1 - safe.y0 >= canvas.y && safe.x1 - safe.x0 >= canvas.x)) {
    // The whole canvas is safe: the template's anchors stand as they are.
    r.anchorMin = anchorMin_;
    r.anchorMax = anchorMax_;
    return;
  }
  // The safe area's corners as fractions of the parent's rectangle.
  const Vec2 ps = parent->size();
  if (ps.x <= 0 || ps.y <= 0) return;
  const Affine toParent = parent->localToWorld().inverse();
  const Vec2 pv = parent->rect().pivot;
  const auto fraction = [&](Vec2 world) {
    const Vec2 p = toParent.apply(world);
    return Vec2{p.x / ps.x + pv.x, p.y / ps.y + pv.y};
  };
  const Vec2 lo = fraction({safe.x0, safe.y0}), hi = fraction({safe.x1, safe.y1});
  const auto place = [&](Vec2 a) {
    return Vec2{lo.x + a.x * (hi.x - lo.x), lo.y + a.y * (hi.y - lo.y)};
  };
  r.anchorMin = place(anchorMin_);
  r.anchorMax = place(anchorMax_);
}

void fitLayouts(World& world) {
  std::function<void(Object&)> walk = [&](Object& o) {
    if (!o.activeSelf()) return;
    if (auto* f = o.get<DesignFit>(); f && f->enabled()) f->fit();
    if (auto* h = o.get<HudLayer>(); h && h->enabled()) h->fit();
    for (const auto& child : o.children()) walk(*child);
  };
  for (const auto& root : world.roots())
    if (root->get<Canvas>()) walk(*root);
}

}  // namespace lb
