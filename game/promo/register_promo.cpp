#include "game/promo/click_webto_button.h"

// Makes the promo classes and their static flags known by name.
namespace lookback {
void registerPromoClasses() {
  ClickWebtoButton::staticClass();
}
}  // namespace lookback
