#include "engine/net/image_codec.h"

#include <cstring>

namespace lb {

std::optional<ImageRGBA> decodeImage(std::span<const uint8_t> bytes, std::string* error,
                                     std::size_t maxPixels) {
  return defaultPictureCodec().decode(bytes, error, maxPixels);
}

std::vector<uint8_t> encodePng(const ImageRGBA& image) {
  return defaultPictureCodec().encodePng(image);
}

std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> header) {
  static constexpr uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature, then the first chunk, which must be IHDR: length, type, width, height.
  if (header.size() < 24 || std::memcmp(header.data(), kMagic, 8) != 0 ||
      std::memcmp(header.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const auto read32 = [&](std::size_t at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
           (uint32_t{header[at + 2]} << 8) | uint32_t{header[at + 3]};
  };
  const uint32_t w = read32(16), h = read32(20);
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace lb
