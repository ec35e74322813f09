#pragma once

#include <string>

#include "engine/core/block_pool.h"
#include "engine/core/object.h"
#include "engine/core/reflect.h"
#include "engine/core/task.h"

namespace lb {

class World;

// A piece of behaviour or data on an object. Hooks run on the main thread in the frame order
// of the world: awake and onEnable when the object becomes active, start once in the frame
// after creation, update every frame, onDisable/onDestroy when switched off or removed.
class Component {
 public:
  LB_POOLED
  virtual ~Component();
  virtual const ClassInfo& classInfo() const = 0;
  static const ClassInfo& staticClass();

  Object& object() const { return *object_; }
  World& world() const { return object_->world(); }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }
  bool started() const { return started_; }

  // Runs the operation `op` of this component after `delay` seconds.
  void invoke(const std::string& op, float delay);
  // Runs it after `delay` and then every `interval` seconds.
  void invokeRepeating(const std::string& op, float delay, float interval);
  void cancelInvoke();
  void cancelInvoke(const std::string& op);
  bool isInvoking(const std::string& op) const;
  // Runs a timed task; it is cancelled when the object is destroyed or switched off.
  void startTask(Task task);
  void stopTasks();

  // Calls an operation of this component by name; false when it has none of that name.
  bool callOp(const std::string& op, const std::string& text = {});

 protected:
  virtual void awake() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void start() {}
  virtual void update() {}
  virtual void onDestroy() {}

 public:
  // Another object's collider began to overlap one of this object's colliders.
  virtual void onTriggerEnter(Object& other) { (void)other; }

 private:
  friend class Object;
  friend class World;
  friend class Templates;
  Object* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enabledCalled_ = false;  // onEnable ran and onDisable has not yet
  bool started_ = false;
  bool dead_ = false;
  int64_t createdFrame_ = 0;
  uint64_t serial_ = 0;
  // Waiting to start on a hidden object or while disabled: set aside until it is enabled.
  bool parked_ = false;
  std::size_t parkedSlot_ = 0;
};

}  // namespace lb
