/*
 * Builds small images in memory and moves bytes between files and vectors, so tests need no binary
 * fixtures on disk. The PNG path fills an RGBA buffer and hands it to the engine's encoder, while
 * the GIF path drives giflib directly, which passes its output to a callback that appends to a
 * vector. The calls to giflib must keep their order: screen descriptor, then for each frame a
 * control extension, an image descriptor and its rows.
 */
#include "tests/promo/test_media.h"

#include <gif_lib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace promo_test {

std::vector<uint8_t> makePng(int width, int height, Rgb colour) {
  lb::ImageRGBA image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = colour[0];
    image.pixels[i + 1] = colour[1];
    image.pixels[i + 2] = colour[2];
    image.pixels[i + 3] = 255;
  }
  return lb::encodePng(image);
}

namespace {
// Returns the full count because giflib treats a shorter write as an error.
int writeToVector(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

std::vector<uint8_t> makeGif(int width, int height, const std::vector<Rgb>& frames, int delayCs) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToVector, &error);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  EGifSetGifVersion(gif, true);
  // giflib only accepts colour maps whose size is a power of two, so 3 frames get 4 entries and
  // the spare one stays black.
  int size = 2;
  while (size < static_cast<int>(frames.size())) size *= 2;
  std::vector<GifColorType> entries(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < frames.size(); ++i)
    entries[i] = {frames[i][0], frames[i][1], frames[i][2]};
  ColorMapObject* map = GifMakeMapObject(size, entries.data());
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  GifFreeMapObject(map);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (std::size_t f = 0; f < frames.size(); ++f) {
    // The delay is stored low byte first: 300 becomes 44, 1.
    const GifByteType gce[4] = {0, static_cast<GifByteType>(delayCs & 0xff),
                                static_cast<GifByteType>(delayCs >> 8), 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    // Frame f is painted with palette index f, which must fit in one byte.
    std::fill(row.begin(), row.end(), static_cast<GifPixelType>(f));
    for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  return out;
}

std::string asText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> readFile(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty vector, not an exception.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace promo_test
