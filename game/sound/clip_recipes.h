#pragma once

// The game's sounds are made by code when the game loads: each clip name has a recipe of
// oscillators, noise, envelopes and filters, and the music loops have small scores.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media/audio/mixer.h"

namespace lookback {

// Lowest and highest sample rates a clip can be made at.
inline constexpr int kMinClipRate = 8000;
inline constexpr int kMaxClipRate = 192000;

// Every clip the game can ask for by name, in a fixed order.
const std::vector<std::string>& clipNames();

// The named clip made at `sampleRate`: the same samples on every call. Null for an unknown
// name or a sample rate outside kMinClipRate..kMaxClipRate.
std::optional<lb::PcmClip> synthesizeClip(std::string_view name, int sampleRate = 44100);

// Whether the named clip is music that the game plays on repeat; its end flows into its start.
bool isLoopClip(std::string_view name);

}  // namespace lookback
