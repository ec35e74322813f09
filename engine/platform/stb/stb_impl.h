#pragma once

// The single-file decoders built once for the engine (stb_image for PNG, JPEG and GIF,
// stb_image_write for PNG), behind plain functions so that no other file sees their macros.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lb::stb {

// Straight RGBA of a still picture; false with a reason when the bytes are no such picture.
bool info(std::span<const uint8_t> bytes, int* width, int* height);
bool decodeRgba(std::span<const uint8_t> bytes, int* width, int* height, std::vector<uint8_t>* out,
                std::string* error);
// The frames of an animated GIF one at a time, each composited at the logical screen size. The
// bytes must outlive the reader; the caller keeps the frames and hands back the one two before
// the next (frames that restore what was under them need it).
class GifReader {
 public:
  enum class Next { Frame, End, Failed };
  GifReader(std::span<const uint8_t> bytes, std::string* error);
  ~GifReader();
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  // The next frame, with its delay in milliseconds; End after the last one (bad bytes after
  // at least one frame end it too), Failed with `error` when no frame can be read.
  Next next(const uint8_t* twoBack, std::vector<uint8_t>* pixels, int* width, int* height,
            int* delayMs, std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
std::vector<uint8_t> encodePng(int width, int height, const uint8_t* rgba);

}  // namespace lb::stb
