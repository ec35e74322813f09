// The rasteriser that compiles anywhere (the web build's): TrueType outlines drawn into coverage
// maps, with bold and outlines made by growing the coverage, as the desktop's library does.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/render/font_face.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#elif defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#elif defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace lb {

namespace {

// Decodes one UTF-8 sequence at s[i]; bad bytes read as U+FFFD and count as one.
uint32_t nextCodepoint(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many continuation bytes follow. For E4 B8 AD that is two: the lead
  // leaves 4, then 0x138, then 0x4E2D.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
  // A continuation byte with no lead before it.
  if (c >= 0x80 && extra == 0) {
    ++i;
    return 0xFFFD;
  }
  ++i;
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks the sequence is not consumed, so the next call starts on it. At least
    // the lead has been passed by then, so callers' loops always advance.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    ++i;
  }
  return cp;
}

// Every pixel takes the most coverage found within `rx` columns and `ry` rows of it, inside the
// ellipse of those radii; the map grows by the radii on each side when `grow` is set.
GlyphCoverage dilate(const GlyphCoverage& in, int rx, int ry, bool grow) {
  GlyphCoverage out;
  // Offsets from output to input coordinates. With `rx` 2 and `grow` set, a map 10 wide becomes 14
  // wide and output column 0 looks around input column -2.
  const int gx = grow ? rx : 0, gy = grow ? ry : 0;
  out.width = in.width + 2 * gx;
  out.height = in.height + 2 * gy;
  out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      uint8_t best = 0;
      // Stops early once a row has yielded full coverage, as nothing can exceed it.
      for (int dy = -ry; dy <= ry && best < 255; ++dy) {
        const int sy = y - gy + dy;
        if (sy < 0 || sy >= in.height) continue;
        for (int dx = -rx; dx <= rx; ++dx) {
          // The ellipse test applies only when both radii are non-zero; with `ry` 0 it would
          // divide by zero, and the search is a plain horizontal run. For radii of 2, offset (2,
          // 0) gives 1.0 and counts, while (2, 1) gives 1.25 and does not. The small tolerance
          // keeps points on the edge despite rounding.
          if (rx > 0 && ry > 0 &&
              static_cast<double>(dx * dx) / (rx * rx) + static_cast<double>(dy * dy) / (ry * ry) >
                  1.0 + 1e-9)
            continue;
          const int sx = x - gx + dx;
          if (sx < 0 || sx >= in.width) continue;
          best = std::max(best, in.alpha[static_cast<std::size_t>(sy) * in.width + sx]);
        }
      }
      out.alpha[static_cast<std::size_t>(y) * out.width + x] = best;
    }
  }
  return out;
}

// A face over a font file held in memory. Measuring and drawing walk the text with the same
// advances and kerning, so a width matches the map drawn under the same settings. No glyphs are
// cached: each render rasterises its text again.
class StbFace : public FontFace {
 public:
  StbFace(std::vector<unsigned char> data, const stbtt_fontinfo& info, int px)
      : data_(std::move(data)), info_(info) {
    // The font info points into the file's bytes, so it must refer to the vector this face owns.
    // Moving the vector kept its buffer, so other pointers into it remain valid too.
    info_.data = data_.data();
    stbtt_GetFontVMetrics(&info_, &ascent_, &descent_, &lineGap_);
    setSize(px);
  }

  bool setSize(int px) override {
    if (px <= 0) return false;
    px_ = px;
    // Pixels per font unit: with 2048 units to the em, 16 px gives 1/128, and an advance of 1024
    // units becomes 8 px.
    scale_ = stbtt_ScaleForMappingEmToPixels(&info_, static_cast<float>(px));
    return true;
  }
  void setBold(bool bold) override { bold_ = bold; }
  void setOutline(int px) override { outline_ = std::max(0, px); }
  int lineSkip() override {
    // The descent is negative below the baseline, so subtracting it adds its depth.
    return static_cast<int>(std::lround((ascent_ - descent_ + lineGap_) * scale_));
  }
  // Leaves the outline out, unlike `width`: a rendered map is `2 * outline_` rows taller than
  // this.
  int height() override { return top() + bottom(); }
  int width(const std::string& utf8) override {
    if (utf8.empty()) return 0;
    // Must add up to the width `render` produces: the advances, the bold columns, then the outline
    // on both sides.
    return static_cast<int>(std::ceil(advance(utf8))) + boldExtra() + 2 * outline_;
  }
  GlyphCoverage render(const std::string& utf8) override {
    GlyphCoverage plain;
    if (utf8.empty()) return plain;
    const int extra = boldExtra();
    plain.width = static_cast<int>(std::ceil(advance(utf8))) + extra;
    plain.height = height();
    if (plain.width <= 0 || plain.height <= 0) return GlyphCoverage{};
    plain.alpha.assign(static_cast<std::size_t>(plain.width) * plain.height, 0);
    const int baseline = top();
    float pen = 0;
    int previous = 0;
    std::vector<unsigned char> glyph;
    for (std::size_t i = 0; i < utf8.size();) {
      const int index = stbtt_FindGlyphIndex(&info_, static_cast<int>(nextCodepoint(utf8, i)));
      // Glyph 0 stands for a missing character as well as for the start of the text, so neither is
      // kerned with what follows.
      if (previous) pen += kern(previous, index);
      const float shift = pen - std::floor(pen);
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      // The box is relative to the pen and the baseline with y pointing down, so `y0` is negative
      // for a glyph that rises above the baseline. With the baseline at row 15, a `y0` of -12
      // starts at row 3.
      stbtt_GetGlyphBitmapBoxSubpixel(&info_, index, scale_, scale_, shift, 0, &x0, &y0, &x1, &y1);
      const int gw = x1 - x0, gh = y1 - y0;
      // A space has an empty box: it draws nothing but still moves the pen.
      if (gw > 0 && gh > 0) {
        glyph.assign(static_cast<std::size_t>(gw) * gh, 0);
        stbtt_MakeGlyphBitmapSubpixel(&info_, glyph.data(), gw, gh, gw, scale_, scale_, shift, 0,
                                      index);
        const int ox = static_cast<int>(std::floor(pen)) + x0, oy = baseline + y0;
        for (int y = 0; y < gh; ++y) {
          const int ty = oy + y;
          if (ty < 0 || ty >= plain.height) continue;
          for (int x = 0; x < gw; ++x) {
            const int tx = ox + x;
            // Parts that overhang the map are cut off, such as a first glyph that reaches left of
            // the pen.
            if (tx < 0 || tx >= plain.width) continue;
            uint8_t& to = plain.alpha[static_cast<std::size_t>(ty) * plain.width + tx];
            // Neighbouring glyphs may overlap, so coverage is added and capped: 200 and 100 give
            // 255, where a plain byte sum would wrap to 44.
            to = static_cast<uint8_t>(
                std::min(255, to + glyph[static_cast<std::size_t>(y) * gw + x]));
          }
        }
      }
      pen += advanceOf(index);
      previous = index;
    }
    // Bold thickens strokes sideways; the line is wider by that much.
    GlyphCoverage out = extra > 0 ? dilate(plain, extra, 0, false) : std::move(plain);
    // Comes after bold so that the outline surrounds the thickened strokes. Here the map grows,
    // whereas the bold columns were already part of `plain.width`.
    if (outline_ > 0) out = dilate(out, outline_, outline_, true);
    return out;
  }

 private:
  int top() const { return static_cast<int>(std::ceil(ascent_ * scale_)); }
  int bottom() const { return static_cast<int>(std::ceil(-descent_ * scale_)); }
  int boldExtra() const {
    // One pixel per 24 of size, rounded, but at least one: 10 px gives 1 and 48 px gives 2.
    return bold_ ? std::max(1, static_cast<int>(std::lround(px_ / 24.0))) : 0;
  }
  // Advances and kerning in whole pixels, as the desktop's library gives them with its light
  // hinting: lines then measure alike and break at the same places.
  float advanceOf(int index) const {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info_, index, &adv, &lsb);
    return std::round(scale_ * static_cast<float>(adv));
  }
  float kern(int previous, int index) const {
    return std::round(scale_ *
                      static_cast<float>(stbtt_GetGlyphKernAdvance(&info_, previous, index)));
  }
  float advance(const std::string& utf8) const {
    // Keep this loop in step with the one in `render`; if they differ, text is cut off or measured
    // too wide.
    float pen = 0;
    int previous = 0;
    for (std::size_t i = 0; i < utf8.size();) {
      const int index = stbtt_FindGlyphIndex(&info_, static_cast<int>(nextCodepoint(utf8, i)));
      if (previous) pen += kern(previous, index);
      pen += advanceOf(index);
      previous = index;
    }
    return pen;
  }

  // Must live as long as `info_`, which reads from it on every glyph call.
  std::vector<unsigned char> data_;
  stbtt_fontinfo info_;
  // In font units; multiply by `scale_` for pixels.
  int ascent_ = 0, descent_ = 0, lineGap_ = 0;
  int px_ = 0;
  float scale_ = 1;
  bool bold_ = false;
  int outline_ = 0;
};

}  // namespace

std::unique_ptr<FontFace> openStbFontFace(const std::filesystem::path& file, int px,
                                          std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = file.string() + ": " + why;
    return nullptr;
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot be opened");
  // A font larger than this is not one the game ships.
  constexpr std::size_t kMaxFontBytes = 64u << 20;
  std::vector<unsigned char> data;
  char buffer[1 << 16];
  // The last read usually comes up short and fails, yet `gcount` still reports its bytes; the read
  // after that yields none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + in.gcount());
    // Tested after each block, so at most one block beyond the limit is ever held.
    if (data.size() > kMaxFontBytes) return fail("too large to be a font");
  }
  if (data.size() < 12) return fail("not a font");
  // Picks the first font of a collection; a plain font file gives offset 0 and unrecognised data a
  // negative one.
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  // The 12-byte header at that offset must lie within the data before the parser reads it.
  if (offset < 0 || static_cast<std::size_t>(offset) + 12 > data.size()) return fail("not a font");
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data.data(), offset)) return fail("not a font");
  return std::make_unique<StbFace>(std::move(data), info, px);
}

}  // namespace lb
