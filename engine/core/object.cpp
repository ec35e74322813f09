/*
 * Keeps the tree of objects: who owns whom, what is active, where each rectangle lies and which
 * components it carries. Positions are stored relative to the anchors, and sizes and world places
 * are worked out from the parents when asked. Changes to the tree are reported to the world, whose
 * version count tells each object when its cached active state is stale. Hooks run in the middle
 * of these methods and may change the tree again, so state is set before a hook and asked again
 * after it.
 */
#include "engine/core/object.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component.h"
#include "engine/core/scheduler.h"
#include "engine/core/world.h"

namespace lb {

Object::Object(World& world, std::string name)
    : world_(world), hierarchyVersion_(world.hierarchyCounter()), name_(std::move(name)) {}

Object::~Object() = default;

bool Object::workOutActiveInHierarchy() const {
  // The answer is stamped with the version it was worked out for; activeInHierarchy reuses it
  // until the world's count moves on.
  const uint64_t now = *hierarchyVersion_;
  const bool active = active_ && (!parent_ || parent_->activeInHierarchy());
  activeCache_ = active;
  activeStamp_ = now;
  return active;
}

void Object::setName(std::string name) {
  if (name == name_) return;
  name_ = std::move(name);
  world_.bumpStructure();
}

void Object::setActive(bool active) {
  if (active == active_) return;
  // Asked before the flag changes, to compare with the state afterwards. Under an inactive parent
  // both answers are false and no hook runs.
  const bool was = activeInHierarchy();
  active_ = active;
  // Must come before the next question, or the answer cached for the old version would be
  // returned.
  world_.noteActivity();
  const bool now = activeInHierarchy();
  if (!was && now) activateTree();
  if (was && !now) deactivateTree();
}

void Object::activateTree() {
  // Goes by index and reads the size each time, because a hook may add components and move the
  // vector's storage.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->awoken_) {
      c->awoken_ = true;
      c->awake();
    }
    // awake may have switched the object off again
    if (!activeInHierarchy()) return;
    if (c->enabled_ && !c->enabledCalled_) {
      c->enabledCalled_ = true;
      world_.noteEnabled(c);
      c->onEnable();
    }
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Object* ch = children_[i].get();
    // The object itself is asked again for each child, since an earlier child's hooks may have
    // switched it off.
    if (ch->active_ && activeInHierarchy()) ch->activateTree();
  }
}

void Object::deactivateTree() {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    // Only components whose onEnable ran get onDisable, which keeps the two in pairs.
    if (c->enabledCalled_) {
      c->enabledCalled_ = false;
      c->onDisable();
    }
    // Timed tasks stop when their object is switched off.
    world_.scheduler().cancelTasks(c);
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Object* ch = children_[i].get();
    // A child that is off by itself was already inactive, so its branch has nothing to switch off.
    if (ch->active_) ch->deactivateTree();
  }
}

Object* Object::findChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

Object* Object::find(std::string_view path) const {
  const Object* o = this;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // Empty parts and "." stay at the same object, so "./a//b" finds the same as "a/b", and an
    // empty path gives this object. A part ".." is looked up as an ordinary name.
    if (!part.empty() && part != ".") {
      o = o->findChild(part);
      if (!o) return nullptr;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<Object*>(o);
}

std::string Object::path() const {
  std::string p = "/" + name_;
  for (const Object* o = parent_; o; o = o->parent_) p = "/" + o->name_ + p;
  return p;
}

int Object::siblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : world_.roots();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

void Object::setParent(Object* parent, bool keepPlace) {
  // With the same parent the place cannot change, so only the order does.
  if (parent == parent_) {
    setAsLastSibling();
    return;
  }
  for (Object* p = parent; p; p = p->parent_)
    if (p == this) return;  // never under itself
  // Active state, place, scale and rotation are all taken while the old parents are still linked;
  // after the move they could no longer be worked out.
  const bool was = activeInHierarchy();
  const Affine before = localToWorld();
  const Vec3 worldScale = [&] {
    Vec3 s = rect_.localScale;
    for (const Object* p = parent_; p; p = p->parent_)
      s = {s.x * p->rect_.localScale.x, s.y * p->rect_.localScale.y, s.z};
    return s;
  }();
  float worldRot = rect_.rotation;
  for (const Object* p = parent_; p; p = p->parent_) worldRot += p->rect_.rotation;

  auto& from = parent_ ? parent_->children_ : world_.roots_;
  auto it = std::find_if(from.begin(), from.end(), [&](const auto& u) { return u.get() == this; });
  // Ownership is taken out before the erase, which would otherwise destroy this object.
  std::unique_ptr<Object> self = std::move(*it);
  from.erase(it);
  parent_ = parent;
  (parent ? parent->children_ : world_.roots_).push_back(std::move(self));
  world_.bumpStructure();

  if (keepPlace) {
    const Affine parentToWorld = parent ? parent->localToWorld() : Affine{};
    // The pivot is the local origin, so its world place is the map's translation; the inverse
    // expresses it in the new parent's units.
    const Vec2 origin = parentToWorld.inverse().apply({before.tx, before.ty});
    // The new parent is already set, so the position is stored against its anchors.
    setLocalPosition({origin.x, origin.y, rect_.anchoredPosition.z});
    float parentRot = 0;
    Vec3 parentScale{1, 1, 1};
    for (const Object* p = parent; p; p = p->parent_) {
      parentRot += p->rect_.rotation;
      parentScale = {parentScale.x * p->rect_.localScale.x, parentScale.y * p->rect_.localScale.y,
                     1};
    }
    // A total of 50 degrees under parents that add up to 30 leaves 20 for the object.
    rect_.rotation = worldRot - parentRot;
    // A world scale of 2 under a parent scale of 4 becomes 0.5. Where the parents' scale is zero,
    // 1 is used instead of dividing.
    rect_.localScale = {parentScale.x != 0 ? worldScale.x / parentScale.x : 1,
                        parentScale.y != 0 ? worldScale.y / parentScale.y : 1, rect_.localScale.z};
  }
  // Hooks wait until the object is in its new place, so they see the finished move.
  const bool now = activeInHierarchy();
  if (!was && now) activateTree();
  if (was && !now) deactivateTree();
}

void Object::setAsLastSibling() {
  setSiblingIndex(-1);
}

void Object::setSiblingIndex(int index) {
  auto& list = parent_ ? parent_->children_ : world_.roots_;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& u) { return u.get() == this; });
  if (it == list.end()) return;
  std::unique_ptr<Object> self = std::move(*it);
  list.erase(it);
  // The index counts the list without this object: moving a in a, b, c to 1 gives b, a, c. A
  // negative index or one past the end means last.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
    list.push_back(std::move(self));
  } else {
    list.insert(list.begin() + index, std::move(self));
  }
  // The tree order changed: what updates in which order must be found again.
  world_.bumpStructure();
}

Vec2 Object::parentSize() const {
  // A root has no parent to spread over, so its size is sizeDelta alone.
  return parent_ ? parent_->size() : Vec2{0, 0};
}

namespace {
// The anchors spread over the parent's size, plus the rectangle's own size.
Vec2 sizeIn(const RectTransform& r, Vec2 parentSize) {
  // In a parent 300 wide, anchors 0 and 1 with a sizeDelta of -20 give 280; equal anchors give
  // sizeDelta itself.
  return {parentSize.x * (r.anchorMax.x - r.anchorMin.x) + r.sizeDelta.x,
          parentSize.y * (r.anchorMax.y - r.anchorMin.y) + r.sizeDelta.y};
}
}  // namespace

Vec2 Object::size() const {
  return sizeIn(rect_, parentSize());
}

namespace {
// Where the anchors put the pivot when the anchored position is zero, in the parent's units,
// for a parent of that pivot and size.
Vec2 anchorReference(const RectTransform& r, Vec2 parentPivot, Vec2 parentSize) {
  // With both anchors at 1 in a parent 200 wide whose pivot is 0.5, the reference lies at (1 -
  // 0.5) * 200 = 100.
  return {(lerp(r.anchorMin.x, r.anchorMax.x, r.pivot.x) - parentPivot.x) * parentSize.x,
          (lerp(r.anchorMin.y, r.anchorMax.y, r.pivot.y) - parentPivot.y) * parentSize.y};
}

Vec2 anchorReference(const Object& o) {
  const Object* p = o.parent();
  if (!p) return {0, 0};
  return anchorReference(o.rect(), p->rect().pivot, p->size());
}
}  // namespace

Vec2 Object::anchoredPosition() const {
  return {rect_.anchoredPosition.x, rect_.anchoredPosition.y};
}

void Object::setAnchoredPosition(Vec2 p) {
  rect_.anchoredPosition.x = p.x;
  rect_.anchoredPosition.y = p.y;
}

Vec3 Object::localPosition() const {
  const Vec2 ref = anchorReference(*this);
  return {ref.x + rect_.anchoredPosition.x, ref.y + rect_.anchoredPosition.y,
          rect_.anchoredPosition.z};
}

void Object::setLocalPosition(Vec3 p) {
  const Vec2 ref = anchorReference(*this);
  // Takes off what localPosition adds, so a position set here reads back the same apart from
  // rounding.
  rect_.anchoredPosition = {p.x - ref.x, p.y - ref.y, p.z};
}

Vec2 Object::offsetMin() const {
  const Vec2 a = anchoredPosition();
  // An anchored position of 10 with size 100 and pivot 0.5 gives -40 here and 60 in offsetMax;
  // setOffsets turns these two back into 100 and 10.
  return {a.x - rect_.sizeDelta.x * rect_.pivot.x, a.y - rect_.sizeDelta.y * rect_.pivot.y};
}

Vec2 Object::offsetMax() const {
  const Vec2 a = anchoredPosition();
  return {a.x + rect_.sizeDelta.x * (1 - rect_.pivot.x),
          a.y + rect_.sizeDelta.y * (1 - rect_.pivot.y)};
}

void RectTransform::setOffsets(Vec2 mn, Vec2 mx) {
  // The size comes first because the position below is worked out from it.
  sizeDelta = {mx.x - mn.x, mx.y - mn.y};
  anchoredPosition.x = mn.x + sizeDelta.x * pivot.x;
  anchoredPosition.y = mn.y + sizeDelta.y * pivot.y;
}

void Object::setOffsets(Vec2 mn, Vec2 mx) {
  rect_.setOffsets(mn, mx);
}

Affine Object::localToWorld() const {
  Vec2 size;
  return toWorld(&size);
}

Affine Object::toWorld(Vec2* size) const {
  // Each object's size and place follow from its parent's size: worked out once per level on
  // the way down from the root, rather than from the root again at every level.
  Vec2 parentSize{0, 0};
  Affine parentWorld;
  if (parent_) parentWorld = parent_->toWorld(&parentSize);
  *size = sizeIn(rect_, parentSize);
  const Vec2 ref = parent_ ? anchorReference(rect_, parent_->rect_.pivot, parentSize) : Vec2{0, 0};
  const Vec3 at{ref.x + rect_.anchoredPosition.x, ref.y + rect_.anchoredPosition.y,
                rect_.anchoredPosition.z};
  // Scale acts first, then rotation, then the move, so the object turns and scales about its
  // pivot. The scale does not enter the size handed back.
  const Affine local = Affine::translate(at.x, at.y) * Affine::rotateDegrees(rect_.rotation) *
                       Affine::scale(rect_.localScale.x, rect_.localScale.y);
  return parent_ ? parentWorld * local : local;
}

Vec3 Object::worldPosition() const {
  const Affine m = localToWorld();
  return {m.tx, m.ty, rect_.anchoredPosition.z};
}

void Object::setWorldPosition(Vec3 p) {
  const Affine parentToWorld = parent_ ? parent_->localToWorld() : Affine{};
  const Vec2 local = parentToWorld.inverse().apply({p.x, p.y});
  setLocalPosition({local.x, local.y, p.z});
}

Component* Object::getComponent(const ClassInfo& cls) const {
  // Components marked dead may still be in the list, but are passed over.
  for (const auto& c : components_)
    if (!c->dead_ && c->classInfo().isA(cls)) return c.get();
  return nullptr;
}

std::vector<Component*> Object::getComponents(const ClassInfo& cls) const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (!c->dead_ && c->classInfo().isA(cls)) out.push_back(c.get());
  return out;
}

Component* Object::getComponentInChildren(const ClassInfo& cls, bool includeInactive) const {
  // Without includeInactive a whole inactive branch is skipped; otherwise the object's own
  // components come before its children's, depth first.
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (Component* c = getComponent(cls)) return c;
  for (const auto& ch : children_)
    if (Component* c = ch->getComponentInChildren(cls, includeInactive)) return c;
  return nullptr;
}

Component* Object::addComponent(const ClassInfo& cls) {
  if (!cls.create) return nullptr;
  std::unique_ptr<Component> made = cls.create();
  Component* c = made.get();
  // The owner is set and the component listed before any hook, since awake may reach the world
  // through its object or look the component up.
  c->object_ = this;
  components_.push_back(std::move(made));
  world_.noteCreated(c);
  // What an object carries changed: anything that keeps components it found looks again.
  world_.bumpStructure();
  if (activeInHierarchy()) {
    c->awoken_ = true;
    c->awake();
    // Asked again because awake may have disabled the component, switched the object off, or
    // already led to onEnable.
    if (c->enabled_ && activeInHierarchy() && !c->enabledCalled_) {
      c->enabledCalled_ = true;
      world_.noteEnabled(c);
      c->onEnable();
    }
  }
  // On an inactive object the component comes back not yet awake; activateTree wakes it later.
  return c;
}

}  // namespace lb
