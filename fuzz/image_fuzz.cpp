// libFuzzer entry point: any bytes through the PNG and JPEG decoders, and what decodes back
// through the PNG encoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/net/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string error;
  const auto image = lb::decodeImage(std::span(data, size), &error, 256u * 256u);
  if (!image) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
    __builtin_trap();
  }
  // What we decode we must be able to store and read back unchanged.
  const auto png = lb::encodePng(*image);
  const auto again = lb::decodeImage(png, &error, 256u * 256u);
  if (!again || again->pixels != image->pixels) __builtin_trap();
  return 0;
}
