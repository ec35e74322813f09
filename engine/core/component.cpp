/*
 * Switches components on and off and passes their timed work to the world's scheduler, with the
 * component itself as the key for cancelling. The enabled flag is the wish; the hooks run only
 * while the object is active, and otherwise wait for the object's own activation.
 */
#include "engine/core/component.h"

#include "engine/core/scheduler.h"
#include "engine/core/world.h"

namespace lb {

Component::~Component() = default;

const ClassInfo& Component::staticClass() {
  static const ClassInfo info = [] {
    ClassInfo i;
    i.name = "Component";
    return i;
  }();
  return info;
}

void Component::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  object_->world().noteActivity();
  // Only the flag changes here; activateTree reads it when the object becomes active.
  if (!object_->activeInHierarchy() || object_->destroyed()) return;
  if (enabled) {
    if (!awoken_) {
      awoken_ = true;
      awake();
    }
    if (!enabledCalled_) {
      // Marked before the hook runs, so that a nested switch inside onEnable sees it as enabled.
      enabledCalled_ = true;
      object_->world().noteEnabled(this);
      onEnable();
    }
  } else if (enabledCalled_) {
    enabledCalled_ = false;
    onDisable();
  }
}

void Component::invoke(const std::string& op, float delay) {
  // The interval of -1 marks a single run.
  world().scheduler().invoke(this, op, world().time() + delay, -1);
}

void Component::invokeRepeating(const std::string& op, float delay, float interval) {
  world().scheduler().invoke(this, op, world().time() + delay, interval);
}

void Component::cancelInvoke() {
  world().scheduler().cancel(this);
}

void Component::cancelInvoke(const std::string& op) {
  world().scheduler().cancel(this, op);
}

bool Component::isInvoking(const std::string& op) const {
  return world().scheduler().isInvoking(this, op);
}

void Component::startTask(Task task) {
  world().scheduler().addTask(this, std::move(task));
}

void Component::stopTasks() {
  world().scheduler().cancelTasks(this);
}

bool Component::callOp(const std::string& op, const std::string& text) {
  const OpInfo* info = classInfo().findOp(op);
  if (!info) return false;
  info->call(*this, text);
  return true;
}

}  // namespace lb
