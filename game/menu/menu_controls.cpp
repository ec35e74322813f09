/*
 * Provides small menu helpers that work by switching their own object on and off. The dialog
 * forwards a confirmed answer by operation name, the note hides itself through a delayed call, and
 * the language switch picks children by name suffix.
 */
#include "game/menu/menu_controls.h"

#include "engine/core/world.h"

LB_REGISTER(MenuConfirm, lb::Component) {
  b.field("receiver", &MenuConfirm::receiver)
      .field("component", &MenuConfirm::component)
      .field("op", &MenuConfirm::op)
      .op("Ask", &MenuConfirm::Ask)
      .op("Yes", &MenuConfirm::Yes)
      .op("No", &MenuConfirm::No);
}

void MenuConfirm::Ask() {
  object().setActive(true);
  object().setAsLastSibling();
}

void MenuConfirm::No() {
  object().setActive(false);
}

void MenuConfirm::Yes() {
  object().setActive(false);
  if (!receiver || op.empty()) return;
  // An empty component name leaves `want` null, so each component is tried in order until one
  // accepts the operation.
  const lb::ClassInfo* want =
      component.empty() ? nullptr : lb::ClassRegistry::get().find(component);
  for (const auto& c : receiver->components()) {
    if (want && !c->classInfo().isA(*want)) continue;
    if (c->callOp(op)) return;
  }
  world().error(object().path() + ": no operation '" + op + "' on " + receiver->path());
}

LB_REGISTER(MenuToast, lb::Component) {
  b.field("seconds", &MenuToast::seconds).op("Show", &MenuToast::Show).op("Hide", &MenuToast::Hide);
}

void MenuToast::Show() {
  object().setActive(true);
  object().setAsLastSibling();
  // Without this, the pending Hide of an earlier Show would cut the new display short.
  cancelInvoke("Hide");
  invoke("Hide", seconds);
}

void MenuToast::Hide() {
  cancelInvoke("Hide");
  object().setActive(false);
}

LB_REGISTER(MenuLanguage, lb::Component) {}

void MenuLanguage::awake() {
  apply();
}

void MenuLanguage::onEnable() {
  apply();
}

void MenuLanguage::apply() {
  const bool cn = world().systemLanguageChinese();
  // Children with neither suffix keep their state.
  for (const auto& child : object().children()) {
    const std::string& n = child->name();
    if (n.ends_with("_cn"))
      child->setActive(cn);
    else if (n.ends_with("_en"))
      child->setActive(!cn);
  }
}
