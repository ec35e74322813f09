/*
 * Moves bodies and reports each new trigger overlap once per contact. Components enter the world's
 * Physics lists in awake() and leave them in onDestroy(); the lists hold raw pointers, so both
 * must run. step() integrates the bodies, gathers the pairs that touch now, compares them with the
 * pairs of the previous step, and calls the hooks last, because hooks may change the lists.
 */
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"

namespace lb {

LB_REGISTER(Rigidbody, Component) {
  b.field("velocity", &Rigidbody::velocity)
      .field("useGravity", &Rigidbody::useGravity)
      .field("gravity", &Rigidbody::gravity)
      .field("isKinematic", &Rigidbody::isKinematic);
}

void Rigidbody::awake() {
  world().physics().add(this);
}
void Rigidbody::onDestroy() {
  world().physics().remove(this);
}

LB_REGISTER(BoxCollider, Component) {
  b.field("center", &BoxCollider::center)
      .field("size", &BoxCollider::size)
      .field("isTrigger", &BoxCollider::isTrigger);
}

void BoxCollider::awake() {
  world().physics().add(this);
}
void BoxCollider::onDestroy() {
  world().physics().remove(this);
}

void Physics::remove(Rigidbody* b) {
  std::erase(bodies_, b);
}

void Physics::remove(BoxCollider* c) {
  std::erase(colliders_, c);
  // Pairs with this collider go too, or a later collider at the same address could pass for one
  // already touching. Erasing keeps the order that step() searches by.
  std::erase_if(touching_, [c](const auto& p) { return p.first == c || p.second == c; });
}

void Physics::clear() {
  bodies_.clear();
  colliders_.clear();
  touching_.clear();
}

namespace {
using Box = Physics::Box;
// The collider's box in world units (axis-aligned around its transformed corners).
Box worldBox(const BoxCollider& c) {
  const Affine m = c.object().localToWorld();
  const float hx = c.size.x / 2, hy = c.size.y / 2;
  // Starts inside out, so the first corner sets all four sides. A 100 by 100 box turned 45 degrees
  // comes out about 141 by 141.
  Box b{1e30f, 1e30f, -1e30f, -1e30f};
  for (const Vec2 corner : {Vec2{-hx, -hy}, Vec2{hx, -hy}, Vec2{-hx, hy}, Vec2{hx, hy}}) {
    const Vec2 p = m.apply({c.center.x + corner.x, c.center.y + corner.y});
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}
bool overlap(const Box& a, const Box& b) {
  // Strict comparisons: boxes that merely share an edge, such as 0 to 100 and 100 to 200, do not
  // overlap.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
}  // namespace

void Physics::step(float dt) {
  // The lists as they stand at the start of the step (hooks may add or remove bodies), in
  // buffers kept from frame to frame.
  bodiesNow_.assign(bodies_.begin(), bodies_.end());
  for (Rigidbody* b : bodiesNow_) {
    if (!b->isActiveAndEnabled() || b->isKinematic || b->object().destroyed()) continue;
    // Velocity changes before position: from rest, with gravity -2400 and dt 0.1, it becomes -240
    // and the body already moves -24.
    if (b->useGravity) b->velocity = b->velocity + b->gravity * dt;
    Object& o = b->object();
    const Vec3 p = o.worldPosition();
    o.setWorldPosition({p.x + b->velocity.x * dt, p.y + b->velocity.y * dt, p.z});
  }
  collidersNow_.assign(colliders_.begin(), colliders_.end());
  const std::vector<BoxCollider*>& list = collidersNow_;
  std::vector<Box>& boxes = boxes_;
  std::vector<uint8_t>& live = live_;
  boxes.assign(list.size(), Box{});
  live.clear();
  for (BoxCollider* c : list)
    live.push_back(c->isActiveAndEnabled() && !c->object().destroyed() ? 1 : 0);
  const auto boxOf = [&](std::size_t i) -> const Box& {
    if (live[i] == 1) {
      boxes[i] = worldBox(*list[i]);
      live[i] = 2;
    }
    return boxes[i];
  };
  auto& now = touchingNow_;
  auto& began = began_;
  now.clear();
  began.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!live[i]) continue;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (!live[j] || &list[i]->object() == &list[j]->object()) continue;
      if (!list[i]->isTrigger && !list[j]->isTrigger) continue;  // two solid boxes: no trigger
      if (!overlap(boxOf(i), boxOf(j))) continue;
      // Ordered by address, so a pair has the same key whichever collider comes first in the list.
      const std::pair<const BoxCollider*, const BoxCollider*> key =
          std::minmax<const BoxCollider*>(list[i], list[j]);
      // Each pair is met once in this loop: no repeats to remove.
      now.push_back(key);
      if (!std::binary_search(touching_.begin(), touching_.end(), key))
        began.emplace_back(list[i], list[j]);
    }
  }
  std::sort(now.begin(), now.end());
  // Swapped before the hooks run, so that a remove() called from a hook prunes the current pairs.
  touching_.swap(now);
  for (const auto& [a, b] : began) {
    // Each side hears of the other, once per contact.
    const auto tell = [&](BoxCollider* self, BoxCollider* other) {
      // An earlier hook may have removed either collider; the pointers are only compared until
      // both are found.
      if (std::find(colliders_.begin(), colliders_.end(), self) == colliders_.end()) return;
      if (std::find(colliders_.begin(), colliders_.end(), other) == colliders_.end()) return;
      Object& o = self->object();
      // Indexed, with the size read again each round, because a hook may add components and move
      // the array.
      for (std::size_t k = 0; k < o.components().size(); ++k) {
        Component* c = o.components()[k].get();
        if (c->isActiveAndEnabled()) c->onTriggerEnter(other->object());
      }
    };
    tell(a, b);
    tell(b, a);
  }
}

void registerPhysicsClasses() {
  Rigidbody::staticClass();
  BoxCollider::staticClass();
}

}  // namespace lb
