// The picture codec that compiles anywhere (the web build's), with the same limits as the
// desktop's: sizes are read and checked before anything is decoded.

#include <cstring>

#include "engine/net/image_codec.h"
#include "engine/platform/stb/stb_impl.h"

namespace lb {

namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every chunk must fit in the file: a few bytes must not declare a chunk of gigabytes.
bool pngChunksFit(std::span<const uint8_t> bytes, std::string* error) {
  std::size_t at = 8;
  while (bytes.size() - at >= 8) {
    const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) {
      *error =
          "PNG: a chunk declares " + std::to_string(length) + " bytes, more than the file holds";
      return false;
    }
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) break;
    at += 12 + static_cast<std::size_t>(length);
  }
  return true;
}

std::optional<ImageRGBA> stbDecode(std::span<const uint8_t> bytes, std::string* error,
                                   std::size_t maxPixels) {
  std::string why;
  const auto fail = [&](const std::string& text) -> std::optional<ImageRGBA> {
    if (error) *error = text;
    return std::nullopt;
  };
  const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPngMagic, 8) == 0;
  const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  if (!png && !jpeg) return fail("not a PNG or JPEG image");
  const char* kind = png ? "PNG: " : "JPEG: ";
  if (png && !pngChunksFit(bytes, &why)) return fail(why);
  int w = 0, h = 0;
  if (!stb::info(bytes, &w, &h) || w <= 0 || h <= 0)
    return fail(std::string(kind) + "not a readable picture");
  if (static_cast<std::size_t>(h) > maxPixels / static_cast<std::size_t>(w))
    return fail(std::string(kind) + "image of " + std::to_string(w) + "x" + std::to_string(h) +
                " pixels is too large");
  ImageRGBA image;
  if (!stb::decodeRgba(bytes, &image.width, &image.height, &image.pixels, &why))
    return fail(std::string(kind) + why);
  return image;
}

std::vector<uint8_t> stbEncodePng(const ImageRGBA& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return {};
  return stb::encodePng(image.width, image.height, image.pixels.data());
}

}  // namespace

const PictureCodec& stbPictureCodec() {
  static const PictureCodec codec{"stb", stbDecode, stbEncodePng};
  return codec;
}

}  // namespace lb
