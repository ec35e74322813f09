#pragma once

#include <cstdint>

namespace lb {

// The one random generator of the game (xoshiro128**, seeded through splitmix64), so a run is
// the same for the same seed on every machine.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { reseed(seed); }
  void reseed(uint64_t seed);
  uint32_t next();
  // An int in [minInclusive, maxExclusive); minInclusive when the range is empty.
  int range(int minInclusive, int maxExclusive);
  // A float in [minInclusive, maxInclusive].
  float range(float minInclusive, float maxInclusive);
  float value() { return range(0.0f, 1.0f); }

 private:
  uint32_t s_[4];
};

}  // namespace lb
