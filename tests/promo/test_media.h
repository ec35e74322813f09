#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/net/image_codec.h"

namespace promo_test {

using Rgb = std::array<uint8_t, 3>;

// A PNG of one flat colour.
std::vector<uint8_t> makePng(int width, int height, Rgb colour);
// An animated GIF: one frame per colour, each filling the whole picture, shown `delayCs`
// hundredths of a second.
std::vector<uint8_t> makeGif(int width, int height, const std::vector<Rgb>& frames, int delayCs);
std::string asText(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

}  // namespace promo_test
