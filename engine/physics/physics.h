#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/component.h"

namespace lb {

// A moving body in canvas units: velocity and, while `useGravity`, the pull of `gravity`.
class Rigidbody : public Component {
  LB_COMPONENT(Rigidbody)
 public:
  Vec3 velocity;
  bool useGravity = true;
  Vec3 gravity{0, -2400, 0};
  bool isKinematic = false;
  void awake() override;
  void onDestroy() override;
};

// A box in the object's local units (centre and size); overlaps send trigger-enter.
class BoxCollider : public Component {
  LB_COMPONENT(BoxCollider)
 public:
  Vec3 center;
  Vec3 size{100, 100, 100};
  bool isTrigger = true;
  void awake() override;
  void onDestroy() override;
};

class Physics {
 public:
  void add(Rigidbody* b) { bodies_.push_back(b); }
  void add(BoxCollider* c) { colliders_.push_back(c); }
  void remove(Rigidbody* b);
  void remove(BoxCollider* c);
  // Integrates bodies, then tells both objects of every pair of colliders that began to overlap.
  void step(float dt);
  void clear();

  // A collider's box in world units.
  struct Box {
    float x0, y0, x1, y1;
  };

 private:
  std::vector<Rigidbody*> bodies_;
  std::vector<BoxCollider*> colliders_;
  // The pairs touching after the last step, sorted (looked up, never walked in order).
  std::vector<std::pair<const BoxCollider*, const BoxCollider*>> touching_;
  std::vector<std::pair<const BoxCollider*, const BoxCollider*>> touchingNow_;
  std::vector<std::pair<BoxCollider*, BoxCollider*>> began_;
  std::vector<Rigidbody*> bodiesNow_;
  std::vector<BoxCollider*> collidersNow_;
  std::vector<Box> boxes_;
  // Per collider of the step: 0 switched off, 1 on with its box not yet worked out, 2 on with
  // its box in boxes_ (a box is needed only when a trigger could touch it).
  std::vector<uint8_t> live_;
};

void registerPhysicsClasses();

}  // namespace lb
