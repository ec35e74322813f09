#pragma once

namespace lb {
class World;
}

namespace lookback {
// Makes every game component class and static flag known by name (once per process).
void registerGameClasses();
// Puts every static flag back to its start value, as in a new process.
void resetGameStatics();
// The world's sound store learns the game's synthesized sounds.
void installGameSounds(lb::World& world);
}  // namespace lookback
