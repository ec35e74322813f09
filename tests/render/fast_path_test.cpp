// The faster ways of drawing against the plain ones: turned pictures, clipped draws, the boxes
// and covers that redrawing only what changed relies on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace lb::test {
namespace {

constexpr int kW = 64, kH = 48;

// A cut-out picture: a soft-edged blob in a clear margin, or a fully opaque one.
Texture randomPicture(std::mt19937& rng) {
  Texture t;
  t.name = "random";
  t.image.width = 1 + static_cast<int>(rng() % 24);
  t.image.height = 1 + static_cast<int>(rng() % 24);
  const bool opaque = rng() % 4 == 0;
  const double w = t.image.width, h = t.image.height;
  for (int y = 0; y < t.image.height; ++y) {
    for (int x = 0; x < t.image.width; ++x) {
      const double dx = (x + 0.5 - w / 2) / (w / 2), dy = (y + 0.5 - h / 2) / (h / 2);
      const double edge = (0.8 - std::sqrt(dx * dx + dy * dy)) * std::min(w, h) / 2;
      const int a = opaque ? 255 : static_cast<int>(std::lround(std::clamp(edge, 0.0, 1.0) * 255));
      for (int c = 0; c < 3; ++c) t.image.pixels.push_back(static_cast<uint8_t>(rng()));
      t.image.pixels.push_back(static_cast<uint8_t>(a));
    }
  }
  return t;
}

// A draw of the picture turned, scaled (sometimes mirrored) and moved, often partly off the frame.
ImageDraw randomDraw(std::mt19937& rng, const Texture* t) {
  std::uniform_real_distribution<float> u(0, 1);
  ImageDraw d;
  d.texture = t;
  const float hw = 2 + u(rng) * 20, hh = 2 + u(rng) * 20;
  d.x0 = -hw, d.x1 = hw, d.y0 = -hh, d.y1 = hh;
  // Slight tilts as the clips give body parts, and any angle.
  const float turn = rng() % 2 ? (u(rng) - 0.5f) * 10 : u(rng) * 360;
  const float sx = (0.3f + u(rng) * 2.5f) * (rng() % 5 == 0 ? -1 : 1);
  const float sy = 0.3f + u(rng) * 2.5f;
  d.toPixels = yUp(kH) * Affine::translate(u(rng) * (kW + 20) - 10, u(rng) * (kH + 20) - 10) *
               Affine::rotateDegrees(turn) * Affine::scale(sx, sy);
  if (rng() % 3 == 0) d.color = {u(rng), u(rng), 1, 0.2f + u(rng) * 0.8f};
  switch (rng() % 6) {
    case 0:
      d.fill = FillMethod::Horizontal;
      d.fillAmount = u(rng);
      d.fillOrigin = static_cast<int>(rng() % 2);
      break;
    case 1:
      d.uvOffset = {u(rng), u(rng)};
      d.uvScale = {1 + u(rng), 0.5f + u(rng)};
      break;
    default:
      break;
  }
  return d;
}

// A background with something already on it, opaque or (now and then) see-through.
void startFrame(SoftwareRenderer& r, std::mt19937& rng, uint32_t seed) {
  std::mt19937 bg(seed);
  r.resize(kW, kH);
  r.clear({0.2f, 0.3f, 0.4f, seed % 5 == 0 ? 0.5f : 1.0f});
  ImageDraw stripe;
  stripe.toPixels = yUp(kH);
  stripe.x0 = static_cast<float>(bg() % 30), stripe.x1 = stripe.x0 + 20;
  stripe.y0 = 0, stripe.y1 = kH;
  stripe.color = {0.9f, 0.5f, 0.1f, 0.7f};
  r.draw(stripe);
  (void)rng;
}

TEST(FastPathTest, TurnedPicturesMatchTheReferencePath) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    const Texture t = randomPicture(rng);
    const ImageDraw d = randomDraw(rng, &t);
    const uint32_t seed = rng();
    SoftwareRenderer fast, plain;
    plain.setReferencePaths(true);
    startFrame(fast, rng, seed);
    startFrame(plain, rng, seed);
    fast.draw(d);
    plain.draw(d);
    ASSERT_EQ(fast.frame().pixels, plain.frame().pixels) << "round " << round;
  }
}

TEST(FastPathTest, ClippedDrawsChangeOnlyTheClipAndMatchTheWholeDraw) {
  std::mt19937 rng(31);
  for (int round = 0; round < 300; ++round) {
    const Texture t = randomPicture(rng);
    ImageDraw d = randomDraw(rng, &t);
    if (round % 4 == 0) d.texture = nullptr;                                     // flat colour
    if (round % 4 == 1) d.toPixels = yUp(kH) * Affine::translate(20.3f, 17.6f);  // straight
    const uint32_t seed = rng();
    const int x0 = static_cast<int>(rng() % kW), y0 = static_cast<int>(rng() % kH);
    const PixelBox clip{x0, y0, x0 + 1 + static_cast<int>(rng() % 40),
                        y0 + 1 + static_cast<int>(rng() % 30)};
    SoftwareRenderer whole, clipped;
    startFrame(whole, rng, seed);
    startFrame(clipped, rng, seed);
    const std::vector<uint8_t> before = clipped.frame().pixels;
    whole.draw(d);
    clipped.setClip(clip);
    clipped.draw(d);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool in = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
        const std::vector<uint8_t>& want = in ? whole.frame().pixels : before;
        const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4;
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(clipped.frame().pixels[i + c], want[i + c])
              << "round " << round << " pixel " << x << "," << y << (in ? " inside" : " outside");
      }
    }
  }
}

TEST(FastPathTest, BoundsHoldEveryChangedPixel) {
  std::mt19937 rng(5);
  SoftwareRenderer r;
  for (int round = 0; round < 300; ++round) {
    const Texture t = randomPicture(rng);
    ImageDraw d = randomDraw(rng, &t);
    if (round % 5 == 0) {
      d.fill = FillMethod::Radial360;
      d.fillAmount = 0.7f;
    }
    startFrame(r, rng, rng());
    const std::vector<uint8_t> before = r.frame().pixels;
    const PixelBox box = r.bounds(d);
    r.draw(d);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4;
        const bool changed = std::memcmp(&before[i], &r.frame().pixels[i], 4) != 0;
        if (!changed) continue;
        ASSERT_TRUE(box.contains({x, y, x + 1, y + 1}))
            << "round " << round << ": pixel " << x << "," << y << " outside the box";
      }
    }
  }
}

TEST(FastPathTest, CoversOnlyWhereNothingBelowCanShow) {
  Texture opaque = makeTexture(
      {{{200, 10, 10, 255}, {10, 200, 10, 255}}, {{10, 10, 200, 255}, {90, 90, 90, 255}}});
  Texture soft = makeTexture({{{200, 10, 10, 255}, {10, 200, 10, 128}}});
  const auto draw = [](const Texture* t, float x0, float y0, float x1, float y1) {
    ImageDraw d;
    d.texture = t;
    d.toPixels = yUp(kH);
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    return d;
  };
  const PixelBox box{10, 10, 30, 30};  // rows 10..29 are y-up 18..38
  struct Case {
    std::string name;
    ImageDraw d;
    bool covers;
  };
  ImageDraw translucent = draw(&opaque, 5, 5, 40, 40);
  translucent.color.a = 0.9f;
  ImageDraw tinted = draw(&opaque, 5, 5, 40, 40);
  tinted.color = {0.5f, 1, 0.2f, 1};
  ImageDraw turned = draw(&opaque, 5, 5, 40, 40);
  turned.toPixels = yUp(kH) * Affine::rotateDegrees(1);
  ImageDraw pie = draw(nullptr, 5, 5, 40, 40);
  pie.fill = FillMethod::Radial360;
  pie.fillAmount = 0.99f;
  const std::vector<Case> cases = {
      {"opaque picture over the box", draw(&opaque, 5, 5, 40, 40), true},
      {"flat colour exactly on the box", draw(nullptr, 10, 18, 30, 38), true},
      {"tinted opaque picture", tinted, true},
      {"edge half a pixel inside", draw(nullptr, 10.5f, 18, 30, 38), false},
      // A stretched picture in a frame that is not the design's size lands a float's rounding
      // off the pixel edges; its edge pixels are still drawn whole.
      {"flat colour edges a rounding inside the box",
       draw(nullptr, 10.0001f, 18.0001f, 29.9999f, 37.9999f), true},
      {"picture edges a rounding inside the box",
       draw(&opaque, 10.0001f, 18.0001f, 29.9999f, 37.9999f), true},
      {"edge a hundredth of a pixel inside", draw(nullptr, 10, 18, 29.99f, 38), false},
      {"translucent", translucent, false},
      {"see-through texels", draw(&soft, 5, 5, 40, 40), false},
      {"turned", turned, false},
      {"pie fill", pie, false},
  };
  for (const Case& c : cases) {
    SoftwareRenderer a, b;
    a.resize(kW, kH);
    b.resize(kW, kH);
    a.clear({1, 1, 1, 1});
    b.clear({0, 0, 0, 0});
    EXPECT_EQ(a.covers(c.d, box), c.covers) << c.name;
    if (!c.covers) continue;
    a.draw(c.d);
    b.draw(c.d);
    for (int y = box.y0; y < box.y1; ++y) {
      const std::size_t i = (static_cast<std::size_t>(y) * kW + box.x0) * 4;
      ASSERT_EQ(0, std::memcmp(&a.frame().pixels[i], &b.frame().pixels[i], (box.x1 - box.x0) * 4))
          << c.name << ": row " << y << " shows what was below";
    }
  }
}

// A backdrop bigger than its place on the frame, drawn frame after frame as a scrolling street is:
// what the renderer keeps between draws of it, the clear rows it skips and the opaque rows it
// stores without blending must give exactly what the plain path gives, while the backdrop
// scrolls, moves sideways or up, is drawn in part, and after its picture is replaced.
TEST(FastPathTest, KeptRowsOfABigPictureMatchDrawingItAfresh) {
  constexpr int fw = 320, fh = 200;
  std::mt19937 rng(99);
  // Rows of three kinds: clear, opaque, and cut-out (clear, soft and opaque texels mixed).
  const auto backdrop = [&](Texture* t) {
    t->image.width = 640;
    t->image.height = 300;
    t->image.pixels.clear();
    for (int y = 0; y < t->image.height; ++y) {
      const int kind = (y / 40) % 3;
      for (int x = 0; x < t->image.width; ++x) {
        const int a = kind == 0 ? 0 : kind == 1 ? 255 : std::array{0, 255, 90}[rng() % 3];
        for (int c = 0; c < 3; ++c) t->image.pixels.push_back(static_cast<uint8_t>(rng()));
        t->image.pixels.push_back(static_cast<uint8_t>(a));
      }
    }
  };
  Texture t;
  t.name = "street";
  backdrop(&t);
  SoftwareRenderer kept;
  kept.resize(fw, fh);
  struct Step {
    const char* what;
    float scroll, dx, dy;
    bool clip, replace;
    float shown = 1;  // the part of its height shown, from the top
  };
  const Step steps[] = {
      {"first draw", 0.0f, 0, 0, false, false},
      {"scrolled", 0.13f, 0, 0, false, false},
      {"scrolled again", 0.57f, 0, 0, false, false},
      {"in part", 0.61f, 0, 0, true, false},
      {"moved sideways", 0, 7.4f, 0, false, false},
      {"moved down a little", 0, 0, -0.3f, false, false},
      {"upper half shown", 0, 0, 5.1f, false, false, 0.5f},
      {"whole again", 0.1f, 0, 5.1f, false, false},
      {"replaced", 0.2f, 0, 0, false, true},
      {"replaced, scrolled", 0.3f, 0, 0, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.replace) {
      backdrop(&t);
      t.changed();
    }
    for (const bool repeat : {true, false}) {
      ImageDraw d;
      d.texture = &t;
      // Squeezed to 0.63 of its height, so every row of the frame blends two of the picture.
      d.toPixels =
          yUp(fh) * Affine::translate(step.dx - 2, step.dy - 6) * Affine::scale(0.5f, 0.63f);
      d.x0 = 0, d.x1 = 640, d.y0 = 0, d.y1 = 300;
      if (repeat) d.uvOffset = {step.scroll + 0.05f, 0};
      if (step.shown < 1) {
        d.fill = FillMethod::Vertical;
        d.fillAmount = step.shown;
        d.fillOrigin = 1;
      }
      const Color background{0.2f, 0.3f, 0.4f, 1};
      SoftwareRenderer plain;
      plain.setReferencePaths(true);
      plain.resize(fw, fh);
      plain.clear(background);
      plain.draw(d);
      // Two frames alike, as a backdrop that stays is drawn frame after frame.
      for (int frame = 0; frame < 2; ++frame) {
        kept.clear(background);
        if (step.clip) kept.setClip({30, 50, 190, 120});
        kept.draw(d);
        kept.clearClip();
        if (!step.clip) {
          ASSERT_EQ(kept.frame().pixels, plain.frame().pixels)
              << (repeat ? "repeating" : "clamped") << ", frame " << frame;
        }
      }
      // Then whole: after a step drawn in part the rows are kept half made, and the whole draw
      // must still come out right.
      kept.clear(background);
      kept.draw(d);
      ASSERT_EQ(kept.frame().pixels, plain.frame().pixels) << (repeat ? "repeating" : "clamped");
    }
  }
}

}  // namespace
}  // namespace lb::test
