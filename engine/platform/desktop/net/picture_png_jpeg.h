#pragma once

#include "engine/net/image_codec.h"

namespace lb {

// The desktop's picture codec: the system's PNG and JPEG libraries.
std::optional<ImageRGBA> libraryDecodeImage(std::span<const uint8_t> bytes, std::string* error,
                                            std::size_t maxPixels);
std::vector<uint8_t> libraryEncodePng(const ImageRGBA& image);

}  // namespace lb
