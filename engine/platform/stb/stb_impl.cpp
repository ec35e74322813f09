/*
 * Compiles the stb decoders and PNG writer into this one translation unit and wraps them in calls
 * that take spans and fill vectors. Still pictures go through info for their size and decodeRgba
 * for their pixels; encodePng goes the other way. GifReader keeps the decoder's state between
 * calls: its constructor checks the signature, then each successful next composites one frame and
 * copies it out.
 */
#include "engine/platform/stb/stb_impl.h"

#include <memory>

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

// stb takes lengths as int. An oversized span gives -1 and an empty one 0, so callers test for a
// positive length to refuse both.
int lengthOf(std::span<const uint8_t> bytes) {
  return bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? -1
             : static_cast<int>(bytes.size());
}

// With STBI_NO_THREAD_LOCALS the reason is one global that later failures overwrite, so ask right
// after the call that failed.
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
  // The 4 channels asked for set the buffer's size, whatever count the file itself has in comp:
  // 3x2 pixels give 24 bytes.
  out->assign(pixels, pixels + static_cast<std::size_t>(*width) * *height * 4);
  stbi_image_free(pixels);
  return true;
}

// The frames one at a time, through the decoder's own frame step: its whole-file loader keeps a
// pointer to the frame two back across a reallocation (read after free on GIFs that restore the
// previous frame), so the caller keeps the frames and hands that one over from its copy.
struct GifReader::State {
  stbi__context context;
  stbi__gif gif;
  int frames = 0;
  bool opened = false;
};

GifReader::GifReader(std::span<const uint8_t> bytes, std::string* error)
    : state_(std::make_unique<State>()) {
  const int n = lengthOf(bytes);
  if (n <= 0) {
    *error = "empty";
    return;
  }
  stbi__start_mem(&state_->context, bytes.data(), n);
  if (!stbi__gif_test(&state_->context)) {
    *error = "not a GIF";
    return;
  }
  // A null out makes the first frame step read the header and allocate the buffers; if no frame is
  // ever read, the destructor frees only nulls.
  std::memset(&state_->gif, 0, sizeof state_->gif);
  state_->opened = true;
}

GifReader::~GifReader() {
  if (!state_->opened) return;
  STBI_FREE(state_->gif.out);
  STBI_FREE(state_->gif.history);
  STBI_FREE(state_->gif.background);
}

GifReader::Next GifReader::next(const uint8_t* twoBack, std::vector<uint8_t>* pixels, int* width,
                                int* height, int* delayMs, std::string* error) {
  if (!state_->opened) {
    if (error->empty()) *error = "not a GIF";
    return Next::Failed;
  }
  // Until the load below, g still describes the frame last returned, so its disposal method must
  // be acted on first: eflags 0x09 gives 0x08 >> 2 = 2, restore to background.
  stbi__gif& g = state_->gif;
  const std::size_t stride = static_cast<std::size_t>(g.w) * g.h * 4;
  // A frame to be restored to the background leaves transparency behind, as browsers show it;
  // the decoder would restore what was there before the frame.
  if (state_->frames >= 1 && ((g.eflags & 0x1C) >> 2) == 2 && g.background)
    std::memset(g.background, 0, stride);
  int comp = 0;
  stbi_uc* u = stbi__gif_load_next(&state_->context, &g, &comp, 4, const_cast<uint8_t*>(twoBack));
  // The decoder marks the end of the stream by returning its context pointer, which must not be
  // read as pixels.
  if (u == reinterpret_cast<stbi_uc*>(&state_->context)) return Next::End;
  if (!u) {
    *error = reason();
    // After a good frame a failure counts as the end, though error is still filled in.
    return state_->frames == 0 ? Next::Failed : Next::End;
  }
  *width = g.w;
  *height = g.h;
  // u is the decoder's own canvas, which the next frame is drawn over, so it is copied and not
  // freed here.
  pixels->assign(u, u + static_cast<std::size_t>(g.w) * g.h * 4);
  *delayMs = g.delay;
  ++state_->frames;
  return Next::Frame;
}

std::vector<uint8_t> encodePng(int width, int height, const uint8_t* rgba) {
  std::vector<uint8_t> out;
  // Rows are tightly packed, width * 4 bytes apart; an empty result means failure.
  if (!stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba, width * 4)) out.clear();
  return out;
}

}  // namespace lb::stb
