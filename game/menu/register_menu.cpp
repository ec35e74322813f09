// Makes the menu classes and their static flags known by name.
#include "game/menu/menu_controls.h"

namespace lookback {
void registerMenuClasses() {
  MenuConfirm::staticClass();
  MenuLanguage::staticClass();
  MenuToast::staticClass();
}
}  // namespace lookback
