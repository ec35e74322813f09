/*
 * Turns straight RGBA pictures into premultiplied texels with per-row visibility tables, then
 * samples, tints and blends them onto a straight RGBA framebuffer. A picture goes through prepare
 * or prepareInPlace first; both end in findVisible, so the tables match the texels. The scalar
 * blending kernels put each pixel through blendPixel. The SSE2 ones take two or four pixels at a
 * time with the same rounding, turn to blendPixel where the framebuffer is see-through, and hand
 * leftover pixels to their scalar twins. Without SSE2 the public kernels forward to the scalar
 * code.
 */
#include "engine/render/pixel_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lb::px {

// The result is reset before the checks, so a failed call leaves no trace of an earlier picture.
// Colours are scaled by alpha here once: red 200 at alpha 128 is stored as div255(25600) = 100.
bool prepare(const ImageRGBA& image, PreparedImage* out) {
  *out = PreparedImage{};
  if (image.width <= 0 || image.height <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  if (image.pixels.size() != count * 4) return false;
  out->width = image.width;
  out->height = image.height;
  // One texel more than the picture has, and zero, so the spare one counts as clear.
  out->texels.assign(count + 1, 0);
  bool opaque = true;
  const uint8_t* p = image.pixels.data();
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const uint32_t a = p[3];
    opaque = opaque && a == 255;
    out->texels[i] = pack(div255(p[0] * a), div255(p[1] * a), div255(p[2] * a), a);
  }
  out->opaque = opaque;
  findVisible(out);
  return true;
}

// Premultiplying is not repeatable: a second call on the same picture would darken its see-through
// texels again. The size is taken as given, and resize keeps the bytes already decoded into the
// first width * height texels.
void prepareInPlace(PreparedImage* img) {
  const std::size_t count = static_cast<std::size_t>(img->width) * img->height;
  img->texels.resize(count + 1);
  img->texels[count] = 0;
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t p[4];
    // The four bytes are copied out before the texel is overwritten, because source and result
    // share the same storage.
    std::memcpy(p, &img->texels[i], 4);
    const uint32_t a = p[3];
    opaque = opaque && a == 255;
    img->texels[i] = pack(div255(p[0] * a), div255(p[1] * a), div255(p[2] * a), a);
  }
  img->opaque = opaque;
  findVisible(img);
}

// Looks at alpha alone. A fully clear row ends as {width, width}, since the first loop runs to the
// end; readers must therefore test for first >= last and not for {0, 0}.
void findVisible(PreparedImage* img) {
  img->visible.assign(img->height, {0, 0});
  img->solid.assign(img->height, 0);
  for (int y = 0; y < img->height; ++y) {
    const uint32_t* row = img->row(y);
    int first = 0, last = img->width;
    while (first < last && row[first] >> 24 == 0) ++first;
    while (last > first && row[last - 1] >> 24 == 0) --last;
    img->visible[y] = {first, last};
    // A row with a clear texel at either end cannot be solid, so the full scan runs just for rows
    // visible from edge to edge.
    bool solid = first == 0 && last == img->width;
    for (int x = 0; solid && x < img->width; ++x) solid = row[x] >> 24 == 255;
    img->solid[y] = solid;
  }
  img->nearby.assign(img->height, {0, 0});
  for (int y = 0; y < img->height; ++y) {
    int a = 0, b = 0;
    // A bilinear sample at row y reads y and y + 1; one more row on each side allows for a
    // coordinate that is a texel off. In a picture 10 rows high, row 0 gathers rows 0 to 2 and row
    // 9 gathers rows 8 and 9.
    for (int k = std::max(0, y - 1); k <= std::min(img->height - 1, y + 2); ++k) {
      const auto [ka, kb] = img->visible[k];
      // Without this skip a clear row's {width, width} would stretch the union to the right edge.
      if (ka >= kb) continue;
      // While a == b nothing has been gathered yet, so the first visible row sets the start;
      // taking the minimum with the initial 0 would pin every union to column 0.
      a = a < b ? std::min(a, ka) : ka;
      b = std::max(b, kb);
    }
    img->nearby[y] = {a, b};
  }
}

// Coverage scales alpha, and the colour is multiplied by that product to match premultiplied
// texels. Red 0.5 at alpha 0.5 and full coverage gives a red factor of 64 and an alpha factor of
// 128.
Factors factorsFor(float r, float g, float b, float a, float coverage) {
  const auto q = [](float v) {
    // One maps to 256, not 255, so that a full factor leaves a channel exactly as it was: (c * 256
    // + 128) >> 8 is c.
    return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 256.0f));
  };
  const float alpha = std::clamp(a, 0.0f, 1.0f) * std::clamp(coverage, 0.0f, 1.0f);
  Factors f;
  f.c[0] = q(r * alpha);
  f.c[1] = q(g * alpha);
  f.c[2] = q(b * alpha);
  f.c[3] = q(alpha);
  return f;
}

// Works on its own copy, so one tint can be scaled anew for each row or edge pixel. A coverage of
// 256 changes nothing; a factor of 128 at coverage 64 becomes 32.
Factors scaled(Factors f, int coverage256) {
  for (auto& c : f.c) c = static_cast<uint16_t>((c * coverage256 + 128) >> 8);
  return f;
}

// The source is premultiplied and the destination straight, and the two forms agree only at alpha
// 255. That is why the opaque cases need no division and the last one does.
void blendPixel(uint8_t* dst, uint32_t src) {
  const uint32_t sa = src >> 24;
  if (sa == 255) {
    std::memcpy(dst, &src, 4);
    return;
  }
  if (src == 0) return;
  // Over an opaque pixel the result stays opaque, so alpha is left alone. Source red 100 at alpha
  // 128 over red 200 gives 100 + div255(200 * 127) = 200.
  if (dst[3] == 255) {
    for (int c = 0; c < 3; ++c)
      dst[c] = static_cast<uint8_t>(channel(src, c) + div255(dst[c] * (255 - sa)));
    return;
  }
  // A see-through framebuffer (rare: a cleared transparent frame): the exact straight-alpha form.
  const float s = sa / 255.0f;
  const float da = dst[3] / 255.0f;
  // The combined alpha divides the colour back to straight form. Red 100 at alpha 128 over a fully
  // clear pixel is stored as red 199, alpha 128.
  const float outA = s + da * (1 - s);
  // Guards the division below when neither pixel has any alpha.
  if (outA <= 0) return;
  for (int c = 0; c < 3; ++c) {
    const float v = (channel(src, c) / 255.0f + dst[c] / 255.0f * da * (1 - s)) / outA;
    dst[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  }
  dst[3] = static_cast<uint8_t>(std::lround(outA * 255.0f));
}

namespace scalar {

void sampleBlendAffine(uint8_t* dst, const PreparedImage& img, int64_t fx, int64_t fy, int64_t dx,
                       int64_t dy, int n, bool wrap, const Factors& f) {
  const int64_t w = img.width, h = img.height;
  // The clamp stops exactly on the last texel's centre, where the fraction is 0, so the neighbour
  // beyond the edge gets no weight.
  const int64_t maxX = (w - 1) << 16, maxY = (h - 1) << 16;
  const int64_t spanX = w << 16, spanY = h << 16;
  const bool unit = f.unit();
  for (int k = 0; k < n; ++k, dst += 4, fx += dx, fy += dy) {
    int64_t x = fx, y = fy;
    if (wrap) {
      // The remainder of a negative number is negative in C++, hence the added span. In a picture
      // 4 texels wide, -1.0 stays -1.0 and becomes 3.0, the last column.
      x %= spanX;
      if (x < 0) x += spanX;
      y %= spanY;
      if (y < 0) y += spanY;
    } else {
      x = std::clamp<int64_t>(x, 0, maxX);
      y = std::clamp<int64_t>(y, 0, maxY);
    }
    const int i = static_cast<int>(x >> 16), j = static_cast<int>(y >> 16);
    // The weight is the top eight bits of the fraction, cut off and not rounded: 2.5 is 0x28000,
    // which gives texel 2 and weight 128. The vector version must cut in the same way.
    const int wx = static_cast<int>((x >> 8) & 0xFF), wy = static_cast<int>((y >> 8) & 0xFF);
    // At the last column a clamped sample has weight 0 for the next texel, which the spare texel
    // after the last row keeps in the buffer; a repeating one goes back to the first column.
    const int i1 = wrap && i + 1 == w ? 0 : i + 1;
    // There is no spare row below the last one, so a clamped sample reads the last row twice; its
    // vertical weight is 0 there.
    const int j1 = j + 1 < h ? j + 1 : (wrap ? 0 : j);
    const uint32_t* r0 = img.row(j);
    const uint32_t* r1 = img.row(j1);
    // Across first, then down, with rounding after each step. Swapping the order could change the
    // last bit and part this from bilinear().
    uint32_t s = lerp(lerp(r0[i], r0[i1], wx), lerp(r1[i], r1[i1], wx), wy);
    if (!unit) s = modulate(s, f);
    blendPixel(dst, s);
  }
}

void lerpRows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int n, int w) {
  for (int k = 0; k < n; ++k) out[k] = lerp(r0[k], r1[k], w);
}

void sampleBlendRow(uint8_t* dst, const uint32_t* row, const int32_t* idx, const Weight* weights,
                    int n, const Factors& f, unsigned) {
  const bool unit = f.unit();
  for (int x = 0; x < n; ++x, dst += 4) {
    // Both idx[x] and the texel after it are read, so the row must hold one texel beyond the
    // largest index.
    uint32_t s = lerp(row[idx[x]], row[idx[x] + 1], weights[x].next());
    if (!unit) s = modulate(s, f);
    blendPixel(dst, s);
  }
}

void blendConstRow(uint8_t* dst, uint32_t src, int n) {
  for (int x = 0; x < n; ++x, dst += 4) blendPixel(dst, src);
}

}  // namespace scalar

#if defined(__SSE2__)

namespace {

// Selects the alpha bytes of two adjacent pixels loaded as one little-endian 64-bit value.
constexpr uint64_t kBothOpaque = 0xFF000000FF000000ull;

// Source-over of two premultiplied pixels (8 x 16-bit lanes) onto two opaque framebuffer pixels.
inline __m128i overOpaque(__m128i s, __m128i d16) {
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i c255 = _mm_set1_epi16(255);
  // Spreads each pixel's alpha lane over all four of its lanes.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  // At most 255 * 255 + 128 = 65153, which fits an unsigned 16-bit lane; with the next line this
  // is div255. In the alpha lane it yields 255 - a, so adding the source brings the frame's alpha
  // back to 255.
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)), c128);
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  return _mm_add_epi16(s, t);
}

// Writes two pixels (8 x 16-bit lanes) onto dst, choosing the cheapest exact way.
inline void blendTwo(uint8_t* dst, __m128i s, bool opaqueFrame) {
  const __m128i zero = _mm_setzero_si128();
  // Each 16-bit lane gives two mask bits, so the alpha lanes 3 and 7 are the bits 0xC0C0.
  const int opaqueMask = _mm_movemask_epi8(_mm_cmpeq_epi16(s, _mm_set1_epi16(255)));
  if ((opaqueMask & 0xC0C0) == 0xC0C0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(s, s));
    return;
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(s, zero)) == 0xFFFF) return;
  uint64_t d;
  // The frame is read for this test only when the caller has not promised that it is opaque. If
  // either pixel is see-through both go to blendPixel, which also gives the exact result for an
  // opaque one.
  if (!opaqueFrame && (std::memcpy(&d, dst, 8), (d & kBothOpaque) != kBothOpaque)) {
    const __m128i packed = _mm_packus_epi16(s, s);
    blendPixel(dst, static_cast<uint32_t>(_mm_cvtsi128_si32(packed)));
    blendPixel(dst + 4, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4))));
    return;
  }
  const __m128i d16 =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
  const __m128i out = overOpaque(s, d16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(out, out));
}

// Writes four pixels (two vectors of 8 x 16-bit lanes) onto dst, as blendTwo does for each pair.
inline void blendFour(uint8_t* dst, __m128i s01, __m128i s23, bool opaqueFrame) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i packed = _mm_packus_epi16(s01, s23);
  // Here the mask has one bit per byte, and 0x8888 picks the alpha byte of each of the four
  // pixels.
  if ((_mm_movemask_epi8(_mm_cmpeq_epi8(packed, _mm_set1_epi8(-1))) & 0x8888) == 0x8888) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packed);
    return;
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)) == 0xFFFF) return;
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  if (!opaqueFrame &&
      (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_set1_epi8(-1))) & 0x8888) != 0x8888) {
    for (int k = 0; k < 4; ++k) {
      uint32_t p;
      std::memcpy(&p, reinterpret_cast<const uint8_t*>(&packed) + 4 * k, 4);
      blendPixel(dst + 4 * k, p);
    }
    return;
  }
  // Mixed groups need no special case: alpha 255 cancels the frame's share, and a zero source
  // leaves the frame's value unchanged.
  const __m128i lo = overOpaque(s01, _mm_unpacklo_epi8(d, zero));
  const __m128i hi = overOpaque(s23, _mm_unpackhi_epi8(d, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
}
}  // namespace

void lerpRows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int n, int w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i w1 = _mm_set1_epi16(static_cast<short>(w));
  const __m128i c128 = _mm_set1_epi16(128);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k));
    const auto half = [&](__m128i x, __m128i y) {
      const __m128i t =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, w0), _mm_mullo_epi16(y, w1)), c128);
      // The shift must be logical, because sums reach 255 * 256 + 128 = 65408 and would count as
      // negative in a signed lane.
      return _mm_srli_epi16(t, 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
  }
  // The last zero to three texels; the rounding is the same, so no seam shows where the two loops
  // meet.
  scalar::lerpRows(out + k, r0 + k, r1 + k, n - k, w);
}

void sampleBlendRow(uint8_t* dst, const uint32_t* row, const int32_t* idx, const Weight* weights,
                    int n, const Factors& f, unsigned flags) {
  const bool unit = f.unit();
  const bool opaque = flags & kOpaqueSource;
  // A promise from the caller, not checked here: if it were false, see-through pixels would be
  // blended as though they were opaque.
  const bool opaqueFrame = flags & kOpaqueFrame;
  const __m128i fv = _mm_setr_epi16(static_cast<short>(f.c[0]), static_cast<short>(f.c[1]),
                                    static_cast<short>(f.c[2]), static_cast<short>(f.c[3]),
                                    static_cast<short>(f.c[0]), static_cast<short>(f.c[1]),
                                    static_cast<short>(f.c[2]), static_cast<short>(f.c[3]));
  const __m128i c128 = _mm_set1_epi16(128);
  const auto samples = [&](int x) {
    return simd::samplePair(row, idx[x], idx[x + 1], weights + x);
  };
  int x = 0;
  if (unit && opaque) {
    // Opaque samples replace what is under them.
    for (; x + 4 <= n; x += 4, dst += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_packus_epi16(samples(x), samples(x + 2)));
  } else {
    for (; x + 4 <= n; x += 4, dst += 16) {
      __m128i s01 = samples(x), s23 = samples(x + 2);
      if (!unit) {
        s01 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s01, fv), c128), 8);
        s23 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s23, fv), c128), 8);
      }
      blendFour(dst, s01, s23, opaqueFrame);
    }
  }
  // dst has moved along with the loop, while idx and weights have not and need the offset x.
  scalar::sampleBlendRow(dst, row, idx + x, weights + x, n - x, f);
}

// The bilinear sample of a clamped picture at texel column i (and i + 1) of rows r0 and r1, as four
// 32-bit channels: the same rounding as lerp(lerp(.., wx), lerp(.., wx), wy).
inline __m128i bilinear(const uint32_t* r0, const uint32_t* r1, int i, int wx, int wy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi32(128);
  // Texels i and i + 1 side by side, then their channels paired: a0 b0 a1 b1 a2 b2 a3 b3.
  const __m128i top =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i)), zero);
  const __m128i bottom =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i)), zero);
  // Each 32-bit lane holds the left weight low and the right one high, so the multiply-add does a
  // whole lerp per channel. Channels 100 and 200 at wx 64 give 19200 + 12800, rounded to 125.
  const __m128i wxv = _mm_set1_epi32((wx << 16) | (256 - wx));
  const __m128i t = _mm_madd_epi16(_mm_unpacklo_epi16(top, _mm_srli_si128(top, 8)), wxv);
  const __m128i b = _mm_madd_epi16(_mm_unpacklo_epi16(bottom, _mm_srli_si128(bottom, 8)), wxv);
  const __m128i tr = _mm_srli_epi32(_mm_add_epi32(t, c128), 8);
  const __m128i br = _mm_srli_epi32(_mm_add_epi32(b, c128), 8);
  const __m128i wyv = _mm_set1_epi32((wy << 16) | (256 - wy));
  // The rounded rows are at most 255, so the upper row's value fits the low half of a lane and the
  // lower row's the high half, ready for the same multiply-add.
  const __m128i v = _mm_madd_epi16(_mm_or_si128(tr, _mm_slli_epi32(br, 16)), wyv);
  return _mm_srli_epi32(_mm_add_epi32(v, c128), 8);
}

void sampleBlendAffine(uint8_t* dst, const PreparedImage& img, int64_t fx, int64_t fy, int64_t dx,
                       int64_t dy, int n, bool wrap, const Factors& f, unsigned flags) {
  // bilinear() loads two adjacent texels at once, which cannot join the last column to the first,
  // so repeating pictures take the scalar path.
  if (wrap) {
    scalar::sampleBlendAffine(dst, img, fx, fy, dx, dy, n, wrap, f);
    return;
  }
  const int64_t maxX = static_cast<int64_t>(img.width - 1) << 16;
  const int64_t maxY = static_cast<int64_t>(img.height - 1) << 16;
  const int lastRow = img.height - 1;
  const bool unit = f.unit();
  const bool opaqueFrame = flags & kOpaqueFrame;
  const __m128i fv = _mm_setr_epi16(static_cast<short>(f.c[0]), static_cast<short>(f.c[1]),
                                    static_cast<short>(f.c[2]), static_cast<short>(f.c[3]),
                                    static_cast<short>(f.c[0]), static_cast<short>(f.c[1]),
                                    static_cast<short>(f.c[2]), static_cast<short>(f.c[3]));
  const __m128i c128 = _mm_set1_epi16(128);
  const auto sample = [&](int64_t x, int64_t y) {
    x = x < 0 ? 0 : x > maxX ? maxX : x;
    y = y < 0 ? 0 : y > maxY ? maxY : y;
    const int i = static_cast<int>(x >> 16), j = static_cast<int>(y >> 16);
    const int wx = static_cast<int>((x >> 8) & 0xFF), wy = static_cast<int>((y >> 8) & 0xFF);
    return bilinear(img.row(j), img.row(j < lastRow ? j + 1 : j), i, wx, wy);
  };
  int k = 0;
  // Steps are whole fixed-point numbers, so advancing by two at a time lands on the same
  // coordinates as single steps.
  for (; k + 2 <= n; k += 2, dst += 8, fx += 2 * dx, fy += 2 * dy) {
    __m128i s = _mm_packs_epi32(sample(fx, fy), sample(fx + dx, fy + dy));
    if (!unit) s = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, fv), c128), 8);
    blendTwo(dst, s, opaqueFrame);
  }
  // At most one pixel is left, and fx and fy already point at it.
  scalar::sampleBlendAffine(dst, img, fx, fy, dx, dy, n - k, wrap, f);
}

void blendConstRow(uint8_t* dst, uint32_t src, int n) {
  if (src >> 24 == 255) {
    for (int x = 0; x < n; ++x) std::memcpy(dst + 4 * x, &src, 4);
    return;
  }
  if (src == 0) return;
  const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), _mm_setzero_si128());
  int x = 0;
  // This kernel takes no flags, so it passes false and each pair checks the frame's alpha itself.
  for (; x + 2 <= n; x += 2, dst += 8) blendTwo(dst, s, false);
  scalar::blendConstRow(dst, src, n - x);
}

#else

void lerpRows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int n, int w) {
  scalar::lerpRows(out, r0, r1, n, w);
}
void sampleBlendRow(uint8_t* dst, const uint32_t* row, const int32_t* idx, const Weight* weights,
                    int n, const Factors& f, unsigned flags) {
  scalar::sampleBlendRow(dst, row, idx, weights, n, f, flags);
}
void blendConstRow(uint8_t* dst, uint32_t src, int n) {
  scalar::blendConstRow(dst, src, n);
}
// The flags can be dropped because they merely save work: blendPixel looks at both alphas for each
// pixel.
void sampleBlendAffine(uint8_t* dst, const PreparedImage& img, int64_t fx, int64_t fy, int64_t dx,
                       int64_t dy, int n, bool wrap, const Factors& f, unsigned) {
  scalar::sampleBlendAffine(dst, img, fx, fy, dx, dy, n, wrap, f);
}

#endif

}  // namespace lb::px
