#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "engine/media/audio/mixer.h"

namespace lb {

// Reads a RIFF WAVE sound: PCM 8 or 16 bit, or 32-bit float; mono, or stereo mixed down to
// mono. The clip is named after the file's stem. A missing, truncated or unsupported file
// gives nothing, and `error` names the file and the reason.
std::optional<PcmClip> loadWav(const std::filesystem::path& file, std::string* error);

// The same from bytes in memory; `name` is the clip's name and the file named in errors.
std::optional<PcmClip> decodeWav(std::span<const uint8_t> bytes, const std::string& name,
                                 std::string* error);

}  // namespace lb
