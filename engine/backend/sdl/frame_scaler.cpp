#include "engine/backend/sdl/frame_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/render/pixel_ops.h"

namespace lb {

namespace {

// Window pixel i of `out` pixels samples the frame (of `in` pixels) at (i + 0.5) * in / out - 0.5
// in frame pixels, the centres meeting as a graphics card's smooth scaling has them. Returned in
// 1/256 of a frame pixel, rounded down, so that a frame shown at its own size is copied exactly.
int64_t sampleAt(int64_t i, int64_t in, int64_t out) {
  const int64_t num = ((2 * i + 1) * in - out) * 256;
  const int64_t den = 2 * out;
  return num >= 0 ? num / den : -((-num + den - 1) / den);
}

void fillTable(int in, int out, std::vector<int32_t>* index, std::vector<uint16_t>* weight) {
  index->resize(out);
  weight->resize(out);
  for (int i = 0; i < out; ++i) {
    const int64_t at = sampleAt(i, in, out);
    int64_t left = at >> 8;
    int w = static_cast<int>(at & 255);
    if (left < 0) {
      left = 0;
      w = 0;
    } else if (left >= in - 1) {
      left = in - 1;
      w = 0;
    }
    (*index)[i] = static_cast<int32_t>(left);
    (*weight)[i] = static_cast<uint16_t>(w);
  }
}

PixelRect intersect(PixelRect a, PixelRect b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The window pixels along one axis of the target (offset `at`, `out` long) that read frame
// pixels [first, last) of `in`: a pixel reads its left neighbour and the one after it.
void affectedSpan(int in, int out, int at, int first, int last, int* lo, int* hi) {
  const double k = static_cast<double>(out) / in;
  // Frame pixel j is read by window pixels whose sample lies in (j - 1, j + 1); a pixel of
  // margin on each side covers the rounding of the sample positions.
  const double from = (first - 1 + 0.5) * k - 0.5;
  const double to = (last + 0.5) * k - 0.5;
  *lo = std::clamp(static_cast<int>(std::floor(from)) - 1, 0, out) + at;
  *hi = std::clamp(static_cast<int>(std::ceil(to)) + 2, 0, out) + at;
}

}  // namespace

PixelRect FrameScaler::affected(PixelSize frame, PixelRect target, PixelRect changed) {
  if (frame.width <= 0 || frame.height <= 0 || target.width <= 0 || target.height <= 0) return {};
  const PixelRect c = intersect(changed, {0, 0, frame.width, frame.height});
  if (c.width <= 0) return {};
  int x0, x1, y0, y1;
  affectedSpan(frame.width, target.width, target.x, c.x, c.x + c.width, &x0, &x1);
  affectedSpan(frame.height, target.height, target.y, c.y, c.y + c.height, &y0, &y1);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

void FrameScaler::prepare(PixelSize frame, PixelRect target) {
  if (frame == frameSize_ && target == target_ && !column_.empty()) return;
  frameSize_ = frame;
  target_ = target;
  fillTable(frame.width, target.width, &column_, &columnWeight_);
  fillTable(frame.height, target.height, &row_, &rowWeight_);
  packedWeight_.resize(column_.size());
  for (std::size_t i = 0; i < column_.size(); ++i)
    packedWeight_[i] = px::packWeight(columnWeight_[i]);
}

namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// out[k] = the pixels k of rows a and b (4 bytes each) blended with weight w of b, 0..256.
void blendRows(uint32_t* out, const uint8_t* a, const uint8_t* b, int n, int w) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i w1 = _mm_set1_epi16(static_cast<short>(w));
  const __m128i c128 = _mm_set1_epi16(128);
  const auto half = [&](__m128i x, __m128i y) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, w0), _mm_mullo_epi16(y, w1)), c128), 8);
  };
  for (; k + 4 <= n; k += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * k));
    const __m128i lo = half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; k < n; ++k) out[k] = px::lerp(load32(a + 4 * k), load32(b + 4 * k), w);
}

// An RGBA pixel (R | G << 8 | B << 16) in the window's layout.
inline uint32_t toWindow(uint32_t p, const PixelLayout& layout) {
  return (p & 0xFFu) << layout.redShift | ((p >> 8) & 0xFFu) << layout.greenShift |
         ((p >> 16) & 0xFFu) << layout.blueShift | layout.alwaysSet;
}

#if defined(__SSE2__)
// Four pixels as 16-bit lanes (two vectors) into the window's layout, red and blue swapped or not.
inline __m128i packFour(__m128i s01, __m128i s23, bool swap, __m128i keep, __m128i set) {
  if (swap) {
    constexpr int kSwap = _MM_SHUFFLE(3, 0, 1, 2);
    s01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s01, kSwap), kSwap);
    s23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s23, kSwap), kSwap);
  }
  return _mm_or_si128(_mm_and_si128(_mm_packus_epi16(s01, s23), keep), set);
}

// Window pixels [i, i1) of one row, four at a time, from the blended frame row (which starts at
// frame column c0): returns the first pixel left for the plain code. Kept apart from the members
// so that the compiler holds every pointer in a register while writing the window's pixels.
template <bool kSwap>
int sampleRow(uint32_t* out, const uint32_t* blended, const int32_t* column,
              const px::Weight* weight, int c0, int i, int i1, __m128i keep, __m128i set) {
  for (; i + 4 <= i1; i += 4, out += 4) {
    const __m128i s01 =
        px::simd::samplePair(blended, column[i] - c0, column[i + 1] - c0, weight + i);
    const __m128i s23 =
        px::simd::samplePair(blended, column[i + 2] - c0, column[i + 3] - c0, weight + i + 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packFour(s01, s23, kSwap, keep, set));
  }
  return i;
}
#endif

}  // namespace

void FrameScaler::scale(const ImageRGBA& frame, PixelRect target, PixelRect only, uint8_t* dst,
                        int pitch, PixelLayout layout) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height * 4)
    return;
  const PixelRect r = intersect(only, target);
  if (r.width <= 0) return;
  prepare({frame.width, frame.height}, target);

  const int i0 = r.x - target.x, i1 = i0 + r.width;
  // The frame columns this rectangle reads, and one more so that the right neighbour of the last
  // column (read with weight 0) stays inside the row.
  const int c0 = column_[i0];
  const int c1 = std::min(column_[i1 - 1] + 1, frame.width - 1);
  const int span = c1 - c0 + 1;
  blended_.resize(static_cast<std::size_t>(span) + 1);
  const std::size_t stride = static_cast<std::size_t>(frame.width) * 4;
  const bool swapped = layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0;
  const bool plain = layout.redShift == 0 && layout.greenShift == 8 && layout.blueShift == 16;
  const bool sameWidth = target.width == frame.width;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
  const __m128i set = _mm_set1_epi32(static_cast<int>(layout.alwaysSet));
#endif

  for (int y = r.y; y < r.y + r.height; ++y) {
    const int fy = row_[y - target.y];
    const int wy = rowWeight_[y - target.y];
    const uint8_t* src0 = frame.pixels.data() + fy * stride + static_cast<std::size_t>(c0) * 4;
    if (wy == 0) {
      std::memcpy(blended_.data(), src0, static_cast<std::size_t>(span) * 4);
    } else {
      const int fy1 = std::min(fy + 1, frame.height - 1);
      blendRows(blended_.data(), src0,
                frame.pixels.data() + fy1 * stride + static_cast<std::size_t>(c0) * 4, span, wy);
    }
    blended_[span] = blended_[span - 1];
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * pitch) + r.x;
    int i = i0;
    if (sameWidth) {
      // Columns land on columns: only the layout changes.
#if defined(__SSE2__)
      if (swapped || plain) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= i1; i += 4, out += 4) {
          const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&blended_[i - c0]));
          _mm_storeu_si128(
              reinterpret_cast<__m128i*>(out),
              packFour(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero), swapped, keep, set));
        }
      }
#endif
      for (; i < i1; ++i, ++out) *out = toWindow(blended_[i - c0], layout);
      continue;
    }
#if defined(__SSE2__)
    if (swapped) {
      i = sampleRow<true>(out, blended_.data(), column_.data(), packedWeight_.data(), c0, i, i1,
                          keep, set);
      out += i - i0;
    } else if (plain) {
      i = sampleRow<false>(out, blended_.data(), column_.data(), packedWeight_.data(), c0, i, i1,
                           keep, set);
      out += i - i0;
    }
#endif
    for (; i < i1; ++i, ++out) {
      const int c = column_[i] - c0;
      *out = toWindow(px::lerp(blended_[c], blended_[c + 1], columnWeight_[i]), layout);
    }
  }
}

}  // namespace lb
