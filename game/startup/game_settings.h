#pragma once

#include <string>

// Settings of the build and the command line that the game reads; not game state.
struct GameSettings {
  // host[:port] of the promotion server; empty: there is no promotion list address.
  static std::string& promoServer();
  static std::string buildPromoServer();
};
