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

// The frames one at a time, through the decoder's own frame step: its whole-file loader keeps a
// pointer to the frame two back across a reallocation (read after free on GIFs that restore the
// previous frame), so the frames are kept here and that frame is handed over from our copy.
bool decodeGif(std::span<const uint8_t> bytes, int* width, int* height, int* frames,
               std::vector<uint8_t>* out, std::vector<int>* delaysMs, std::string* error) {
  const int n = lengthOf(bytes);
  if (n <= 0) {
    *error = "empty";
    return false;
  }
  stbi__context s;
  stbi__start_mem(&s, bytes.data(), n);
  if (!stbi__gif_test(&s)) {
    *error = "not a GIF";
    return false;
  }
  stbi__gif g;
  std::memset(&g, 0, sizeof g);
  out->clear();
  delaysMs->clear();
  *frames = 0;
  std::size_t stride = 0;
  for (;;) {
    int comp = 0;
    const uint8_t* twoBack = *frames >= 2 ? out->data() + (*frames - 2) * stride : nullptr;
    // A frame to be restored to the background leaves transparency behind, as browsers show
    // it; the decoder would restore what was there before the frame.
    if (*frames >= 1 && ((g.eflags & 0x1C) >> 2) == 2 && g.background)
      std::memset(g.background, 0, stride);
    stbi_uc* u = stbi__gif_load_next(&s, &g, &comp, 4, const_cast<uint8_t*>(twoBack));
    if (u == reinterpret_cast<stbi_uc*>(&s) || !u) {
      if (!u && *frames == 0) *error = reason();
      break;
    }
    *width = g.w;
    *height = g.h;
    stride = static_cast<std::size_t>(g.w) * g.h * 4;
    out->insert(out->end(), u, u + stride);
    delaysMs->push_back(g.delay);
    ++*frames;
  }
  STBI_FREE(g.out);
  STBI_FREE(g.history);
  STBI_FREE(g.background);
  return *frames > 0;
}

std::vector<uint8_t> encodePng(int width, int height, const uint8_t* rgba) {
  std::vector<uint8_t> out;
  if (!stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba, width * 4)) out.clear();
  return out;
}

}  // namespace lb::stb
