#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/block_pool.h"
#include "engine/core/math.h"
#include "engine/core/reflect.h"

namespace lb {

class Component;
class World;

// The rectangle of a UI object: where its pivot sits in its parent (local position), its
// anchors in the parent's rectangle, its size, rotation about the screen axis and scale.
struct RectTransform {
  // Where the pivot sits relative to the point the anchors give it in the parent; z is depth.
  // Kept as the anchored position so that the object follows its parent's size.
  Vec3 anchoredPosition;
  float rotation = 0;  // degrees, counter-clockwise
  Vec3 localScale{1, 1, 1};
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 sizeDelta{100, 100};
  // Sets size and anchored position from the corners' offsets to the anchors.
  void setOffsets(Vec2 offsetMin, Vec2 offsetMax);
};

class Object {
 public:
  LB_POOLED
  Object(World& world, std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  // A new name changes which paths lead here: counts as a change of the tree.
  void setName(std::string name);
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  World& world() const { return world_; }

  bool activeSelf() const { return active_; }
  // Asked every frame for many deep objects: kept, and worked out again only after something
  // was switched on or off or the tree changed.
  bool activeInHierarchy() const {
    return activeStamp_ == *hierarchyVersion_ ? activeCache_ : workOutActiveInHierarchy();
  }
  // Switching on wakes and enables the components of every object that becomes active;
  // switching off disables them.
  void setActive(bool active);

  Object* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Object>>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  Object* child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  Object* findChild(std::string_view name) const;
  // A path of child names separated by '/', relative to this object.
  Object* find(std::string_view path) const;
  std::string path() const;
  int siblingIndex() const;
  // Moves the object under `parent` (null: a root of the world) as its last child. With
  // `keepPlace` the object stays where it is on screen.
  void setParent(Object* parent, bool keepPlace = false);
  void setAsLastSibling();
  void setSiblingIndex(int index);

  RectTransform& rect() { return rect_; }
  const RectTransform& rect() const { return rect_; }
  // The pivot's place in the parent's units (from the parent's pivot).
  Vec3 localPosition() const;
  void setLocalPosition(Vec3 p);
  // The size of the rectangle: anchors spread over the parent's size, plus sizeDelta.
  Vec2 size() const;
  Vec2 anchoredPosition() const;
  void setAnchoredPosition(Vec2 p);
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;
  void setOffsets(Vec2 offsetMin, Vec2 offsetMax);
  // Local units to the coordinates of the world root (the canvas root's parent space).
  Affine localToWorld() const;
  Vec3 worldPosition() const;
  void setWorldPosition(Vec3 p);

  template <class T>
  T* get() const {
    return static_cast<T*>(getComponent(T::staticClass()));
  }
  Component* getComponent(const ClassInfo& cls) const;
  std::vector<Component*> getComponents(const ClassInfo& cls) const;
  template <class T>
  T* getInChildren(bool includeInactive = false) const {
    return static_cast<T*>(getComponentInChildren(T::staticClass(), includeInactive));
  }
  Component* getComponentInChildren(const ClassInfo& cls, bool includeInactive) const;
  template <class T>
  T* add() {
    return static_cast<T*>(addComponent(T::staticClass()));
  }
  // Adds a component; it wakes (and is enabled) at once when the object is active.
  Component* addComponent(const ClassInfo& cls);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  bool destroyed() const { return destroyed_; }
  bool isPanel() const { return panel_; }
  void markPanel() { panel_ = true; }
  bool keptAcrossScenes() const { return kept_; }

 private:
  friend class World;
  friend class Component;
  friend class Templates;
  void activateTree();    // wake + enable components of newly active objects, parents first
  void deactivateTree();  // disable components of objects that stop being active
  Vec2 parentSize() const;
  // localToWorld, and the object's size on the way.
  Affine toWorld(Vec2* size) const;
  bool workOutActiveInHierarchy() const;

  World& world_;
  const uint64_t* hierarchyVersion_;  // the world's count of changes to what is active
  std::string name_;
  std::string tag_;
  bool active_ = true;
  bool destroyed_ = false;
  bool panel_ = false;
  bool kept_ = false;
  // activeInHierarchy as last worked out, and the world's hierarchy version it holds for.
  mutable bool activeCache_ = false;
  mutable uint64_t activeStamp_ = ~0ull;
  Object* parent_ = nullptr;
  std::vector<std::unique_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  RectTransform rect_;
};

}  // namespace lb
