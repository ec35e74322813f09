#include "engine/platform/stb/stb_impl.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_WRITE_NO_STDIO
#define STBI_NO_THREAD_LOCALS
// No picture of ours, nor any the game accepts, is larger on a side.
#define STBI_MAX_DIMENSIONS 16384
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wunused-parameter"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace lb::stb {

namespace {

int lengthOf(std::span<const uint8_t> bytes) {
  return bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? -1
             : static_cast<int>(bytes.size());
}

std::string reason() {
  const char* why = stbi_failure_reason();
  return why ? why : "unknown reason";
}

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

bool info(std::span<const uint8_t> bytes, int* width, int* height) {
  const int n = lengthOf(bytes);
  int comp = 0;
  return n > 0 && stbi_info_from_memory(bytes.data(), n, width, height, &comp) == 1;
}

bool decodeRgba(std::span<const uint8_t> bytes, int* width, int* height, std::vector<uint8_t>* out,
                std::string* error) {
  const int n = lengthOf(bytes);
  int comp = 0;
  stbi_uc* pixels =
      n > 0 ? stbi_load_from_memory(bytes.data(), n, width, height, &comp, 4) : nullptr;
  if (!pixels) {
    *error = reason();
    return false;
  }
  out->assign(pixels, pixels + static_cast<std::size_t>(*width) * *height * 4);
  stbi_image_free(pixels);
  return true;
}

bool decodeGif(std::span<const uint8_t> bytes, int* width, int* height, int* frames,
               std::vector<uint8_t>* out, std::vector<int>* delaysMs, std::string* error) {
  const int n = lengthOf(bytes);
  int comp = 0;
  int* delays = nullptr;
  stbi_uc* pixels =
      n > 0 ? stbi_load_gif_from_memory(bytes.data(), n, &delays, width, height, frames, &comp, 4)
            : nullptr;
  if (!pixels) {
    *error = reason();
    return false;
  }
  out->assign(pixels, pixels + static_cast<std::size_t>(*width) * *height * 4 * *frames);
  delaysMs->assign(delays, delays + *frames);
  stbi_image_free(pixels);
  std::free(delays);
  return true;
}

std::vector<uint8_t> encodePng(int width, int height, const uint8_t* rgba) {
  std::vector<uint8_t> out;
  if (!stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba, width * 4)) out.clear();
  return out;
}

}  // namespace lb::stb
