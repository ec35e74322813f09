#pragma once

#include <string>

#include "engine/core/component.h"

// A dialog that asks before a step that cannot be undone: `Ask` shows it, `Yes` hides it and
// runs `op` of the component `component` on `receiver`, `No` only hides it.
class MenuConfirm : public lb::Component {
  LB_COMPONENT(MenuConfirm)
 public:
  lb::Object* receiver = nullptr;
  std::string component;
  std::string op;

  void Ask();
  void Yes();
  void No();
};

// A short note over the menu that goes by itself: `Show` puts it up (on top of its siblings) for
// `seconds`, again from the start when it is already up.
class MenuToast : public lb::Component {
  LB_COMPONENT(MenuToast)
 public:
  float seconds = 2;

  void Show();
  void Hide();
};

// Shows the children of its object whose names end in "_cn" when the system language is
// Chinese and those ending in "_en" otherwise, for texts that have no code of their own.
class MenuLanguage : public lb::Component {
  LB_COMPONENT(MenuLanguage)
 public:
  void awake() override;
  void onEnable() override;

 private:
  void apply();
};
