// The picture codec that compiles anywhere (the web build's), with the same limits as the
// desktop's: sizes are read and checked before anything is decoded.

#include <array>
#include <cstring>

#include "engine/net/image_codec.h"
#include "engine/platform/stb/stb_impl.h"

namespace lb {

namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t crc32Of(const uint8_t* data, std::size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Every chunk must fit in the file (a few bytes must not declare a chunk of gigabytes) and
// match its checksum, as the desktop's library requires.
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
    const auto* body = bytes.data() + at + 4;  // the type, then the data
    const std::size_t crcAt = at + 8 + length;
    const uint32_t stored = (uint32_t{bytes[crcAt]} << 24) | (uint32_t{bytes[crcAt + 1]} << 16) |
                            (uint32_t{bytes[crcAt + 2]} << 8) | uint32_t{bytes[crcAt + 3]};
    if (crc32Of(body, 4 + static_cast<std::size_t>(length)) != stored) {
      *error = "PNG: a chunk's checksum does not match";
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
  // A PNG's size is read from its header here: the decoder refuses some large sizes as
  // unreadable, and a size too large must be said as such.
  if (const auto size = png ? pngSize(bytes) : std::nullopt) {
    w = size->first;
    h = size->second;
  } else if (!stb::info(bytes, &w, &h) || w <= 0 || h <= 0)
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

// Kept with the decoders that every build has: the texture store reads sizes with it.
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

const PictureCodec& stbPictureCodec() {
  static const PictureCodec codec{"stb", stbDecode, stbEncodePng};
  return codec;
}

}  // namespace lb
