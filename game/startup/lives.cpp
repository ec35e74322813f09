/*
 * Takes one life from the stored count and writes the result back.
 */
#include "game/startup/lives.h"

#include <algorithm>
#include <cstdint>

#include "engine/io/prefs/pref_store.h"

namespace lives {

void spendLife(lb::PrefStore& prefs) {
  // Subtracting in 64 bits keeps the lowest 32-bit value from overflowing; 0 gives -1, which is
  // stored as 0.
  const int64_t left = static_cast<int64_t>(prefs.getInt("HeartNum")) - 1;
  prefs.setInt("HeartNum", static_cast<int32_t>(std::clamp<int64_t>(left, 0, 999999999)));
}

}  // namespace lives
