// libFuzzer entry point: any bytes through the GIF decoder, one row a step or all at once.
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
  // Steps of one row or of the whole picture, by the input, so that steps end in many places.
  const auto deadline =
      size % 2 ? lb::GifDecoder::Clock::time_point::min() : lb::GifDecoder::kNoDeadline;
  while (decoder.step(deadline) == lb::GifDecoder::Status::Decoding) {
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
