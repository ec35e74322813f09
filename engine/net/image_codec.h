#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lb {

// Straight RGBA, 8 bits a channel, rows top to bottom.
struct ImageRGBA {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// The largest picture file the game fetches; no piece of a picture may make a decoder set aside
// more than this either (a PNG chunk, a PNG text once inflated).
constexpr std::size_t kMaxPictureBytes = 8u << 20;

// Decodes PNG or JPEG. Images larger than `maxPixels` (width * height) are refused, and so are
// files whose declared sizes would make the decoder allocate more than the picture itself needs
// (a PNG chunk longer than the file, a JPEG whose work buffers pass a few times the picture).
// On failure returns nothing and says why in `error`.
std::optional<ImageRGBA> decodeImage(std::span<const uint8_t> bytes, std::string* error,
                                     std::size_t maxPixels = 4096u * 4096u);
std::vector<uint8_t> encodePng(const ImageRGBA& image);

// Width and height from a PNG's header, without decoding it; nothing when the bytes do not
// start like a PNG with a size of at least one pixel.
std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> header);

// A picture codec: what decodeImage() and encodePng() do. The desktop uses the system's
// libraries, the web build a decoder that compiles anywhere; both keep the limits above and
// fail with a reason instead of crashing on bad bytes.
struct PictureCodec {
  const char* name;
  std::optional<ImageRGBA> (*decode)(std::span<const uint8_t> bytes, std::string* error,
                                     std::size_t maxPixels);
  std::vector<uint8_t> (*encodePng)(const ImageRGBA& image);
};
// The codec of this build, and each codec by name where it is built in ("library" on the
// desktop, "stb" everywhere; null otherwise).
const PictureCodec& defaultPictureCodec();
const PictureCodec* pictureCodecNamed(const std::string& name);
const PictureCodec& stbPictureCodec();

}  // namespace lb
