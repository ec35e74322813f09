/*
 * Hands picture decoding and PNG encoding to whatever codec defaultPictureCodec() returns, so
 * callers need not pick one.
 */
#include "engine/net/image_codec.h"

namespace lb {

std::optional<ImageRGBA> decodeImage(std::span<const uint8_t> bytes, std::string* error,
                                     std::size_t maxPixels) {
  return defaultPictureCodec().decode(bytes, error, maxPixels);
}

std::vector<uint8_t> encodePng(const ImageRGBA& image) {
  return defaultPictureCodec().encodePng(image);
}

}  // namespace lb
