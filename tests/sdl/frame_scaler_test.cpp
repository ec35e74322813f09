// The processor's copy of the frame into the window's pixels: smooth scaling as a graphics card
// does it, the same pixels whichever rectangles are copied, and a changed rectangle of the frame
// reaching no window pixel outside the rectangle it is said to affect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/backend/sdl/frame_scaler.h"

namespace lb {
namespace {

ImageRGBA randomFrame(std::mt19937& rng, int w, int h) {
  ImageRGBA f;
  f.width = w;
  f.height = h;
  f.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (auto& b : f.pixels) b = static_cast<uint8_t>(rng());
  return f;
}

// A window of w x h 32-bit pixels, every one set to a value the scaler never writes.
struct Window {
  int width, height;
  std::vector<uint32_t> pixels;
  Window(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, kUntouched) {}
  uint8_t* data() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  int pitch() const { return width * 4; }
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  static constexpr uint32_t kUntouched = 0x5A5A5A5Au;
};

// The colour of a frame pixel, sampled smoothly the way a graphics card does: pixel centres meet,
// the edges are clamped. Plain floating point, nothing shared with the scaler.
double reference(const ImageRGBA& f, PixelRect target, int x, int y, int channel) {
  const double u =
      std::clamp((x - target.x + 0.5) * f.width / target.width - 0.5, 0.0, f.width - 1.0);
  const double v =
      std::clamp((y - target.y + 0.5) * f.height / target.height - 0.5, 0.0, f.height - 1.0);
  const int i = static_cast<int>(u), j = static_cast<int>(v);
  const int i1 = std::min(i + 1, f.width - 1), j1 = std::min(j + 1, f.height - 1);
  const double a = u - i, b = v - j;
  const auto p = [&](int px, int py) {
    return static_cast<double>(
        f.pixels[(static_cast<std::size_t>(py) * f.width + px) * 4 + channel]);
  };
  return (p(i, j) * (1 - a) + p(i1, j) * a) * (1 - b) + (p(i, j1) * (1 - a) + p(i1, j1) * a) * b;
}

struct Layout {
  const char* name;
  PixelLayout layout;
};
const Layout kLayouts[] = {
    {"XRGB", {16, 8, 0, 0}},
    {"ABGR", {0, 8, 16, 0xFF000000u}},
    {"RGBX", {24, 16, 8, 0}},
};

struct Sizes {
  int frameW, frameH, windowW, windowH;
};
const Sizes kSizes[] = {
    {45, 81, 45, 81},    // the frame at its own size
    {72, 128, 81, 144},  // scaled up a little, as 721 x 1280 in 810 x 1440
    {72, 128, 30, 40},   // scaled down, with bars left and right
    {4, 3, 17, 9},       // far up, bars above and below
    {9, 16, 5, 7},       // far down
    {1, 1, 3, 3},        // a single pixel
};

TEST(FrameScaler, ScalesSmoothlyIntoEveryLayout) {
  std::mt19937 rng(18);
  for (const Sizes& s : kSizes) {
    const ImageRGBA frame = randomFrame(rng, s.frameW, s.frameH);
    const PixelRect target = letterbox({s.frameW, s.frameH}, {s.windowW, s.windowH});
    for (const Layout& l : kLayouts) {
      SCOPED_TRACE(std::to_string(s.frameW) + "x" + std::to_string(s.frameH) + " in " +
                   std::to_string(s.windowW) + "x" + std::to_string(s.windowH) + ", " + l.name);
      Window win(s.windowW, s.windowH);
      FrameScaler scaler;
      scaler.scale(frame, target, {0, 0, s.windowW, s.windowH}, win.data(), win.pitch(), l.layout);
      const bool ownSize = s.frameW == s.windowW && s.frameH == s.windowH;
      for (int y = 0; y < s.windowH; ++y) {
        for (int x = 0; x < s.windowW; ++x) {
          const uint32_t p = win.at(x, y);
          const bool inside = x >= target.x && x < target.x + target.width && y >= target.y &&
                              y < target.y + target.height;
          if (!inside) {
            ASSERT_EQ(p, Window::kUntouched) << "pixel " << x << "," << y << " is in a bar";
            continue;
          }
          const int shifts[3] = {l.layout.redShift, l.layout.greenShift, l.layout.blueShift};
          for (int c = 0; c < 3; ++c) {
            const int got = static_cast<int>((p >> shifts[c]) & 0xFF);
            const double want = reference(frame, target, x, y, c);
            // At its own size the frame is copied exactly. Scaled, each of the two passes
            // (rows, then columns) places its sample to 1/256 of a pixel and rounds once: up to
            // a step and a half each between neighbours as far apart as 0 and 255.
            ASSERT_NEAR(got, want, ownSize ? 0.0 : 3.0)
                << "pixel " << x << "," << y << " channel " << c;
          }
          uint32_t channels = 0;
          for (int sh : shifts) channels |= 0xFFu << sh;
          ASSERT_EQ(p & ~channels, l.layout.alwaysSet) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(FrameScaler, RectanglesGiveTheSamePixelsAsTheWhole) {
  std::mt19937 rng(7);
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.frameW) + "x" + std::to_string(s.frameH) + " in " +
                 std::to_string(s.windowW) + "x" + std::to_string(s.windowH));
    const ImageRGBA frame = randomFrame(rng, s.frameW, s.frameH);
    const PixelRect target = letterbox({s.frameW, s.frameH}, {s.windowW, s.windowH});
    const PixelLayout xrgb{16, 8, 0, 0};
    Window whole(s.windowW, s.windowH), pieces(s.windowW, s.windowH);
    FrameScaler a, b;
    a.scale(frame, target, target, whole.data(), whole.pitch(), xrgb);
    // Random rectangles, some reaching past the target and the window, until all is covered;
    // each pixel written must be the whole one's, and nothing outside its rectangle is written.
    for (int round = 0; round < 60; ++round) {
      const int x0 = static_cast<int>(rng() % (s.windowW + 2)) - 1;
      const int y0 = static_cast<int>(rng() % (s.windowH + 2)) - 1;
      const PixelRect r{x0, y0, 1 + static_cast<int>(rng() % s.windowW),
                        1 + static_cast<int>(rng() % s.windowH)};
      Window before = pieces;
      b.scale(frame, target, r, pieces.data(), pieces.pitch(), xrgb);
      for (int y = 0; y < s.windowH; ++y) {
        for (int x = 0; x < s.windowW; ++x) {
          const bool inR = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
          const bool inT = x >= target.x && x < target.x + target.width && y >= target.y &&
                           y < target.y + target.height;
          const uint32_t want = inR && inT ? whole.at(x, y) : before.at(x, y);
          ASSERT_EQ(pieces.at(x, y), want) << "pixel " << x << "," << y << ", round " << round;
        }
      }
    }
  }
}

TEST(FrameScaler, AChangedRectangleReachesOnlyTheWindowPixelsItAffects) {
  std::mt19937 rng(99);
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.frameW) + "x" + std::to_string(s.frameH) + " in " +
                 std::to_string(s.windowW) + "x" + std::to_string(s.windowH));
    const PixelRect target = letterbox({s.frameW, s.frameH}, {s.windowW, s.windowH});
    const PixelLayout xrgb{16, 8, 0, 0};
    const double scaleX = static_cast<double>(target.width) / s.frameW;
    const double scaleY = static_cast<double>(target.height) / s.frameH;
    for (int round = 0; round < 40; ++round) {
      ImageRGBA frame = randomFrame(rng, s.frameW, s.frameH);
      Window before(s.windowW, s.windowH), after(s.windowW, s.windowH);
      FrameScaler scaler;
      scaler.scale(frame, target, target, before.data(), before.pitch(), xrgb);
      const int x0 = static_cast<int>(rng() % s.frameW), y0 = static_cast<int>(rng() % s.frameH);
      const PixelRect changed{x0, y0, 1 + static_cast<int>(rng() % (s.frameW - x0)),
                              1 + static_cast<int>(rng() % (s.frameH - y0))};
      for (int y = changed.y; y < changed.y + changed.height; ++y)
        for (int x = changed.x; x < changed.x + changed.width; ++x)
          for (int c = 0; c < 3; ++c)
            frame.pixels[(static_cast<std::size_t>(y) * s.frameW + x) * 4 + c] ^= 0x80;
      scaler.scale(frame, target, target, after.data(), after.pitch(), xrgb);

      const PixelRect a = FrameScaler::affected({s.frameW, s.frameH}, target, changed);
      for (int y = 0; y < s.windowH; ++y)
        for (int x = 0; x < s.windowW; ++x) {
          if (before.at(x, y) == after.at(x, y)) continue;
          ASSERT_TRUE(x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height)
              << "pixel " << x << "," << y << " changed outside " << a.x << "," << a.y << " "
              << a.width << "x" << a.height << ", round " << round;
        }
      // And it stays about as large as the change shown: a few pixels of margin, not the frame.
      EXPECT_LE(a.width, changed.width * scaleX + 2 * scaleX + 6) << "round " << round;
      EXPECT_LE(a.height, changed.height * scaleY + 2 * scaleY + 6) << "round " << round;
    }
  }
  EXPECT_EQ(FrameScaler::affected({10, 10}, {0, 0, 20, 20}, {20, 20, 5, 5}).width, 0)
      << "a change outside the frame reaches nothing";
}

}  // namespace
}  // namespace lb
