#pragma once

namespace lb {
class PrefStore;
}

// The lives a run ends with: every level and the palace take one when a run is over.
namespace lives {

// Stores one life less under "HeartNum", kept within 0 and 999999999.
void spendLife(lb::PrefStore& prefs);

}  // namespace lives
