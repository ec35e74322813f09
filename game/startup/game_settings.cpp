/*
 * Keeps the promotion server's address in one changeable string, filled from the build's macro on
 * first use.
 */
#include "game/startup/game_settings.h"

std::string& GameSettings::promoServer() {
  static std::string host = buildPromoServer();
  return host;
}

std::string GameSettings::buildPromoServer() {
  return LOOKBACK_PROMO_SERVER;
}
