#pragma once

// The integer pixel arithmetic the software renderer is built on. Pictures are sampled in
// premultiplied form so that bilinear filtering never bleeds the colour of transparent texels into
// edges; the framebuffer itself stays straight RGBA.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/net/image_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lb {

// A picture ready for sampling: premultiplied RGBA packed as R | G << 8 | B << 16 | A << 24, with
// one spare texel after the last row so that reading "the next texel" with weight 0 stays in the
// buffer.
struct PreparedImage {
  int width = 0;
  int height = 0;
  bool opaque = false;
  std::vector<uint32_t> texels;  // width * height + 1
  // Per row, the texels [first, last) that are not fully clear: cut-out pictures are mostly
  // margin, and a row of the draw can skip what it would only blend as nothing.
  std::vector<std::pair<int, int>> visible;
  // Per row y, the union of `visible` over rows y - 1 .. y + 2: a sample whose texel is within a
  // column of it may read a visible texel, one further away surely reads only clear ones. Turned
  // pictures use it to skip their clear margins without working out each sample.
  std::vector<std::pair<int, int>> nearby;
  // Per row, whether every texel of it is opaque: a draw that reads only such rows covers what is
  // under it and need not blend.
  std::vector<uint8_t> solid;

  const uint32_t* row(int y) const { return texels.data() + static_cast<std::size_t>(y) * width; }
};

namespace px {

// False (and an empty result) when the pixel buffer does not match the size.
bool prepare(const ImageRGBA& image, PreparedImage* out);
// The same for a picture whose straight RGBA bytes were written straight into `img->texels`
// (width and height set, width * height + 1 texels): premultiplied in place, so that decoding a
// picture never holds two copies of it.
void prepareInPlace(PreparedImage* img);
// Fills `visible`, `nearby` and `solid` from the texels.
void findVisible(PreparedImage* img);

inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}
inline uint32_t channel(uint32_t p, int c) {
  return (p >> (8 * c)) & 0xFF;
}

// Per-channel multipliers 0..256: a tint colour (premultiplied) times coverage.
struct Factors {
  uint16_t c[4] = {256, 256, 256, 256};
  bool unit() const { return c[0] == 256 && c[1] == 256 && c[2] == 256 && c[3] == 256; }
};
// The factors of a straight colour 0..1 times `coverage` 0..1.
Factors factorsFor(float r, float g, float b, float a, float coverage);
Factors scaled(Factors f, int coverage256);

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}
// (a * (256 - w) + b * w) / 256 per channel, rounded; w is 0..256.
inline uint32_t lerp(uint32_t a, uint32_t b, int w) {
  // Two channels at a time, each in its own 16 bits: 255 * 256 + 128 never reaches the next one.
  constexpr uint32_t kMask = 0x00FF00FFu, kHalf = 0x00800080u;
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & kMask) * iw + (b & kMask) * w + kHalf) >> 8) & kMask;
  const uint32_t ga = (((a >> 8) & kMask) * iw + ((b >> 8) & kMask) * w + kHalf) & ~kMask;
  return rb | ga;
}
inline uint32_t modulate(uint32_t p, const Factors& f) {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= ((channel(p, c) * f.c[c] + 128) >> 8) << (8 * c);
  return out;
}
// Source-over of one premultiplied pixel onto a straight RGBA framebuffer pixel.
void blendPixel(uint8_t* dst, uint32_t src);

// Bilinear weight of one column for the row kernels: the weight 0..256 of the next texel, once
// per channel, so that the weights of two neighbouring columns load as one vector.
struct alignas(8) Weight {
  uint16_t w[4];
  int next() const { return w[0]; }  // the weight of the next texel, 0..256
};
inline Weight packWeight(int w) {
  const auto v = static_cast<uint16_t>(w);
  return {{v, v, v, v}};
}

#if defined(__SSE2__)
namespace simd {
// Two samples of a row as 8 x 16-bit lanes: lerp(row[i0], row[i0 + 1], w[0].next()) and
// lerp(row[i1], row[i1 + 1], w[1].next()), rounded as lerp rounds. 255 * 256 + 128 stays below
// 65536, so sixteen bits hold every sum.
inline __m128i samplePair(const uint32_t* row, int i0, int i1, const Weight* w) {
  const __m128i zero = _mm_setzero_si128();
  // The left texels of both samples, then their right ones.
  const __m128i texels =
      _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i0)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i1)));
  const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  const __m128i left = _mm_sub_epi16(_mm_set1_epi16(256), right);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), left),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), right));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}
}  // namespace simd
#endif

// What a row kernel may take for granted.
enum RowFlags : unsigned {
  kOpaqueSource = 1,  // every texel has alpha 255
  kOpaqueFrame = 2,   // every framebuffer pixel has alpha 255
};

// out[k] = lerp(r0[k], r1[k], w) for k < n.
void lerpRows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int n, int w);
// For each of `n` pixels: sample lerp(row[idx[x]], row[idx[x] + 1]) with the packed weight,
// multiply by `f` and blend it onto dst (4 bytes a pixel).
void sampleBlendRow(uint8_t* dst, const uint32_t* row, const int32_t* idx, const Weight* weights,
                    int n, const Factors& f, unsigned flags = 0);
// For each of `n` pixels along a line across the picture: bilinear sample at texel coordinates
// (fx, fy) in 16.16 fixed point (texel centres at whole numbers), stepping by (dx, dy) a pixel;
// clamped at the edges or wrapped round; multiplied by `f` and blended onto dst.
void sampleBlendAffine(uint8_t* dst, const PreparedImage& img, int64_t fx, int64_t fy, int64_t dx,
                       int64_t dy, int n, bool wrap, const Factors& f, unsigned flags = 0);
// Whether the bilinear sample at (fx, fy) of a clamped picture may read a visible texel; false
// only when it surely reads clear ones (and so draws nothing). Coordinates a texel off either way
// give the same answer or a safe "may".
inline bool maySample(const PreparedImage& img, int64_t fx, int64_t fy) {
  const int64_t maxX = static_cast<int64_t>(img.width - 1) << 16;
  const int64_t maxY = static_cast<int64_t>(img.height - 1) << 16;
  const int i = static_cast<int>((fx < 0 ? 0 : fx > maxX ? maxX : fx) >> 16);
  const int j = static_cast<int>((fy < 0 ? 0 : fy > maxY ? maxY : fy) >> 16);
  const auto [a, b] = img.nearby[j];
  return a < b && i >= a - 2 && i <= b;
}
// Blends the same premultiplied pixel onto `n` framebuffer pixels.
void blendConstRow(uint8_t* dst, uint32_t src, int n);

// Plain C++ versions of the row kernels: the reference the vector versions must match exactly, and
// the code used where no vector unit is known.
namespace scalar {
void lerpRows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int n, int w);
void sampleBlendRow(uint8_t* dst, const uint32_t* row, const int32_t* idx, const Weight* weights,
                    int n, const Factors& f, unsigned flags = 0);
void blendConstRow(uint8_t* dst, uint32_t src, int n);
void sampleBlendAffine(uint8_t* dst, const PreparedImage& img, int64_t fx, int64_t fy, int64_t dx,
                       int64_t dy, int n, bool wrap, const Factors& f);
}  // namespace scalar

}  // namespace px
}  // namespace lb
