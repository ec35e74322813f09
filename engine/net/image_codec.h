#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lb {

// Straight RGBA, 8 bits a channel, rows top to bottom.
struct ImageRGBA {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// Decodes PNG or JPEG. Images larger than `maxPixels` (width * height) are refused.
// On failure returns nothing and says why in `error`.
std::optional<ImageRGBA> decodeImage(std::span<const uint8_t> bytes, std::string* error,
                                     std::size_t maxPixels = 4096u * 4096u);
std::vector<uint8_t> encodePng(const ImageRGBA& image);

}  // namespace lb
