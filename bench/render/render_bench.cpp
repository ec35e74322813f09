// Frames like the game's: a 721 x 1280 canvas (the 720 x 1280 design stretched one pixel wider, so
// nothing lands texel for texel), a full-screen background and about forty character part pictures,
// and a frame full of texts. Run with --benchmark_repetitions to see the median.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace {

constexpr int kWidth = 721, kHeight = 1280;
// Maps design coordinates, with y upwards, to pixels, with y downwards: x is scaled by 721/720 and
// y becomes 1280 - y. The design point (360, 1280) lands at (360.5, 0), the top row.
const lb::Affine kCanvas{kWidth / 720.0f, 0, 0, -1, 0, static_cast<float>(kHeight)};

lb::Texture background() {
  lb::Texture t;
  t.name = "bg";
  t.image.width = 720;
  t.image.height = 1280;
  t.image.pixels.resize(720 * 1280 * 4);
  for (int y = 0; y < 1280; ++y) {
    for (int x = 0; x < 720; ++x) {
      uint8_t* p = &t.image.pixels[(y * 720 + x) * 4];
      // Dividing by 719 and 1279, the last column and row, lets both gradients run over the full 0
      // to 255.
      p[0] = static_cast<uint8_t>(x * 255 / 719);
      p[1] = static_cast<uint8_t>(y * 255 / 1279);
      // A checkerboard of 16-pixel squares: at (16, 0) the sum is 1, odd, which gives 200; at (16,
      // 16) it is 2, which gives 60.
      p[2] = static_cast<uint8_t>(((x / 16 + y / 16) & 1) ? 200 : 60);
      p[3] = 255;
    }
  }
  return t;
}

// A body part: an opaque blob with a soft edge and clear corners, like a cut-out drawing.
lb::Texture part(int w, int h, std::mt19937& rng) {
  lb::Texture t;
  t.name = "part";
  t.image.width = w;
  t.image.height = h;
  t.image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  const uint8_t r = rng() % 256, g = rng() % 256, b = rng() % 256;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The pixel centre's offset from the middle, as a fraction of half the size. With w = 100, x
      // = 0 gives (0.5 - 50) / 50 = -0.99.
      const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
      // Roughly the distance in pixels to the rim of the ellipse, scaled by the shorter side. For
      // a 100 x 200 part, a point at radius 0.99 gets 0.5 and is half opaque. Outside the rim the
      // value is negative and is clamped to clear.
      const double edge = (1 - std::sqrt(dx * dx + dy * dy)) * std::min(w, h) / 2;
      uint8_t* p = &t.image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      // The XOR changes only the low five bits, so the colour varies from pixel to pixel but stays
      // near r and within a byte.
      p[0] = static_cast<uint8_t>(r ^ (x & 31));
      p[1] = static_cast<uint8_t>(g ^ (y & 31));
      p[2] = b;
      p[3] = static_cast<uint8_t>(std::lround(std::clamp(edge, 0.0, 1.0) * 255));
    }
  }
  return t;
}

// The draws point at bg and at elements of parts inside this same object. A copied Scene would
// still point into the old one, and adding parts after the draws are made could leave them
// dangling.
struct Scene {
  lb::Texture bg = background();
  std::vector<lb::Texture> parts;
  std::vector<lb::ImageDraw> draws;

  explicit Scene(float rotationDegrees) {
    // The seed is fixed and the rotation never feeds the generator, so the straight and the turned
    // scene have the same parts in the same places.
    std::mt19937 rng(7);
    parts.reserve(40);
    for (int i = 0; i < 40; ++i) parts.push_back(part(100 + rng() % 201, 100 + rng() % 201, rng));
    lb::ImageDraw d;
    d.texture = &bg;
    d.toPixels = kCanvas;
    d.x0 = 0, d.x1 = 720, d.y0 = 0, d.y1 = 1280;
    draws.push_back(d);
    for (int i = 0; i < 40; ++i) {
      const lb::Texture& t = parts[i];
      lb::ImageDraw p;
      p.texture = &t;
      // The fractions keep the centres off whole pixels. Centres range from 100.37 to 619.37
      // across and from 150.61 to 1129.61 up.
      const float cx = 100 + rng() % 520 + 0.37f, cy = 150 + rng() % 980 + 0.61f;
      // Every eighth part is turned (an arm, a weapon); the rest stand straight.
      const float turn = i % 8 == 3 ? rotationDegrees : 0;
      // Applied from right to left: the part turns about its own middle, moves to its place, then
      // goes through the canvas mapping. The rectangle below is centred on the origin for this
      // reason.
      p.toPixels = kCanvas * lb::Affine::translate(cx, cy) * lb::Affine::rotateDegrees(turn);
      p.x0 = -t.image.width / 2.0f, p.x1 = t.image.width / 2.0f;
      p.y0 = -t.image.height / 2.0f, p.y1 = t.image.height / 2.0f;
      if (i % 5 == 0) p.color = {1, 0.8f, 0.8f, 1};
      // Set after the tint, which replaces the whole colour and would put alpha back to 1. Parts 0
      // and 35 get both.
      if (i % 7 == 0) p.color.a = 0.6f;
      draws.push_back(p);
    }
  }
};

void runScene(benchmark::State& state, float rotation) {
  Scene scene(rotation);
  lb::SoftwareRenderer r;
  r.resize(kWidth, kHeight);
  // The scene and the renderer are made before the loop, so only clearing and drawing are timed.
  for (auto _ : state) {
    r.clear({0, 0, 0, 1});
    for (const auto& d : scene.draws) r.draw(d);
    benchmark::DoNotOptimize(r.frame().pixels.data());
  }
}

void BM_PicturesFrame(benchmark::State& state) {
  runScene(state, 0);
}
void BM_PicturesFrameSomeTurned(benchmark::State& state) {
  // Turns parts 3, 11, 19, 27 and 35 by 25 degrees; the other 35 parts are drawn as in the
  // straight frame.
  runScene(state, 25);
}

void BM_TextFrame(benchmark::State& state) {
  const lb::Texture bg = background();
  lb::SoftwareRenderer r;
  r.resize(kWidth, kHeight);
  std::vector<lb::TextDraw> texts;
  const char* const lines[] = {
      "Hold to attack",     "按住屏幕攻击",     "Lives 15", "生命 15", "The king looks back!",
      "国王回头了",         "Story collection", "故事合集", "Start",   "开始游戏",
      "Share with friends", "分享给好友"};
  for (int i = 0; i < 36; ++i) {
    lb::TextDraw t;
    // Size, weight, outline and alignment repeat every 4 or 3 texts, and both divide 12, so each
    // line comes back with the same look. The 36 draws are 12 different texts, each shown at three
    // heights.
    t.utf8 = lines[i % 12];
    t.size = 28 + (i % 4) * 6;
    t.toPixels = kCanvas;
    t.x0 = 40, t.x1 = 680;
    // Rows are 34 high, from 1206..1240 for the first down to 16..50 for the last.
    t.y0 = 1240 - i * 34 - 34, t.y1 = 1240 - i * 34;
    t.bold = i % 3 == 0;
    if (i % 4 == 1) t.outline = {0, 0, 0, 1};
    t.color = {1, 1, 0.9f, 1};
    t.align = static_cast<lb::TextAlign>(i % 3);
    texts.push_back(t);
  }
  // A countdown that changes every frame, as the lives timer does.
  lb::TextDraw timer = texts[2];
  timer.y0 = 20, timer.y1 = 80;
  lb::ImageDraw d;
  d.texture = &bg;
  d.toPixels = kCanvas;
  d.x0 = 0, d.x1 = 720, d.y0 = 0, d.y1 = 1280;
  int frame = 0;
  for (auto _ : state) {
    // No clear is needed: the background is opaque and its 720 design units cover all 721 pixel
    // columns.
    r.draw(d);
    for (const auto& t : texts) r.draw(t);
    // Counts from 299 down to 0 and starts over. The first frame shows "4:59"; 65 gives "1:05",
    // where the added zero keeps two digits.
    const int s = 299 - frame++ % 300;
    timer.utf8 = std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
    r.draw(timer);
    benchmark::DoNotOptimize(r.frame().pixels.data());
  }
}

// The full-screen picture alone, drawn with a shifted uv, to set against the frames that have
// parts or texts on top.
void BM_BackgroundOnly(benchmark::State& state) {
  const lb::Texture bg = background();
  lb::SoftwareRenderer r;
  r.resize(kWidth, kHeight);
  lb::ImageDraw d;
  d.texture = &bg;
  d.toPixels = kCanvas;
  d.x0 = 0, d.x1 = 720, d.y0 = 0, d.y1 = 1280;
  d.uvOffset = {0.3f, 0};  // the scrolling world strip
  for (auto _ : state) {
    r.draw(d);
    benchmark::DoNotOptimize(r.frame().pixels.data());
  }
}

}  // namespace

BENCHMARK(BM_PicturesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturesFrameSomeTurned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundOnly)->Unit(benchmark::kMillisecond);
