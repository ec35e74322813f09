// libFuzzer entry point: any bytes through the GIF decoder, a few rows at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/media/gif/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  lb::GifDecoder decoder;
  std::string error;
  // Smaller limits than the game's keep each input quick without skipping any code path.
  if (!decoder.open(std::span(data, size), &error, 256u * 256u, 64, 1u << 20)) return 0;
  // The row budget varies with the input so that steps end at many different places.
  const int budget = 1 + static_cast<int>(size % 7);
  while (decoder.step(budget) == lb::GifDecoder::Status::Decoding) {
  }
  if (decoder.status() == lb::GifDecoder::Status::Done) {
    for (const auto& frame : decoder.frames()) {
      if (frame.image.pixels.size() !=
          static_cast<std::size_t>(decoder.width()) * decoder.height() * 4) {
        __builtin_trap();
      }
    }
  } else if (decoder.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
