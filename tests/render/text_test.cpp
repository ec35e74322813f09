#include "tests/render/render_fixture.h"

#include "engine/render/text_engine.h"

namespace lb::test {
namespace {

// Where the ink of a text landed on a black frame.
struct Ink {
  int inside = 0, outside = 0;
  int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
  long sumX = 0;
  int reddish = 0;  // pixels clearly more red than green: the outline colour
  double meanX() const { return inside ? static_cast<double>(sumX) / inside : 0; }
};

class TextTest : public RenderTest {
 protected:
  static constexpr int kW = 120, kH = 60;
  // The box in pixels: columns 10..110, rows 10..50.
  TextDraw text(const std::string& utf8) {
    TextDraw t;
    t.utf8 = utf8;
    t.size = 16;
    t.toPixels = yUp(kH);
    t.x0 = 10, t.x1 = 110, t.y0 = 10, t.y1 = 50;
    return t;
  }
  Ink ink() const {
    Ink k;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Rgba p = at(x, y);
        if (p[0] + p[1] + p[2] == 0) continue;
        if (p[0] > p[1] + 60) ++k.reddish;
        if (x >= 10 && x < 110 && y >= 10 && y < 50) {
          ++k.inside;
          k.sumX += x;
          k.minX = std::min(k.minX, x), k.maxX = std::max(k.maxX, x);
          k.minY = std::min(k.minY, y), k.maxY = std::max(k.maxY, y);
        } else {
          ++k.outside;
        }
      }
    }
    return k;
  }
};

TEST_F(TextTest, LatinAndChineseTextInkStaysInItsBox) {
  for (const char* s : {"Hello", "Bold Go", "你好世界", "Lives 15 条命"}) {
    SCOPED_TRACE(s);
    start(kW, kH);
    TextDraw t = text(s);
    t.bold = std::string(s) == "Bold Go";
    renderer.draw(t);
    const Ink k = ink();
    EXPECT_GT(k.inside, 40);
    EXPECT_EQ(k.outside, 0);
    // Vertically centred: the ink's middle is near the box's middle (row 30).
    EXPECT_NEAR((k.minY + k.maxY) / 2.0, 30, 4);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TextTest, AlignmentMovesTheLineWithinTheBox) {
  double mean[3];
  const TextAlign aligns[3] = {TextAlign::Left, TextAlign::Center, TextAlign::Right};
  for (int i = 0; i < 3; ++i) {
    start(kW, kH);
    TextDraw t = text("abc");
    t.align = aligns[i];
    renderer.draw(t);
    const Ink k = ink();
    EXPECT_EQ(k.outside, 0);
    mean[i] = k.meanX();
    if (i == 0) {
      EXPECT_LE(k.minX, 13);
    }
    if (i == 2) {
      EXPECT_GE(k.maxX, 106);
    }
  }
  EXPECT_LT(mean[0], 40);
  EXPECT_NEAR(mean[1], 60, 4);
  EXPECT_GT(mean[2], 80);
}

TEST_F(TextTest, LongTextWrapsAtTheBoxWidth) {
  for (const char* s : {"one two three four", "一二三四五六七八九十"}) {
    SCOPED_TRACE(s);
    start(kW, kH);
    TextDraw single = text("one");
    renderer.draw(single);
    const int lineHeight = ink().maxY - ink().minY;
    start(kW, kH);
    renderer.draw(text(s));
    const Ink k = ink();
    EXPECT_EQ(k.outside, 0);
    EXPECT_GT(k.maxY - k.minY, lineHeight * 2);  // more than one line
  }
}

TEST_F(TextTest, OutlineIsDrawnInItsColourAroundTheText) {
  start(kW, kH);
  TextDraw t = text("Go");
  t.size = 24;
  t.color = {1, 1, 1, 1};
  renderer.draw(t);
  EXPECT_EQ(ink().reddish, 0);
  start(kW, kH);
  t.outline = {1, 0, 0, 1};
  renderer.draw(t);
  EXPECT_GT(ink().reddish, 20);
}

TEST_F(TextTest, TextScalesWithTheMap) {
  start(kW, kH);
  renderer.draw(text("Hi"));
  const Ink small = ink();
  start(kW, kH);
  TextDraw t = text("Hi");
  // Same box on screen, half the local units: the text must come out twice as tall.
  t.toPixels = Affine{2, 0, 0, -2, 0, kH};
  t.x0 = 5, t.x1 = 55, t.y0 = 5, t.y1 = 25;
  renderer.draw(t);
  const Ink large = ink();
  EXPECT_EQ(large.outside, 0);
  EXPECT_NEAR(large.maxY - large.minY + 1, 2.0 * (small.maxY - small.minY + 1), 3);
  EXPECT_NEAR(large.maxX - large.minX + 1, 2.0 * (small.maxX - small.minX + 1), 3);
}

TEST_F(TextTest, MissingFontIsReportedOnceAndTextIsSkipped) {
  FontFiles files = FontFiles::system();
  files.latin = {"/nonexistent/NoSuchFont.ttf"};
  renderer.setFontFiles(files);
  start(kW, kH);
  renderer.draw(text("Hello"));
  renderer.draw(text("Again"));
  EXPECT_EQ(ink().inside, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("/nonexistent/NoSuchFont.ttf"), std::string::npos) << errors[0];
  // Other kinds of text still draw with their own fonts.
  renderer.draw(text("你好"));
  EXPECT_GT(ink().inside, 40);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(TextTest, TextWidthMeasuresInLocalUnits) {
  const float w = renderer.textWidth("Hello", 20, false);
  EXPECT_GT(w, 30);
  EXPECT_LT(w, 80);
  EXPECT_GT(renderer.textWidth("Hello", 40, false), w * 1.8f);
  EXPECT_GT(renderer.textWidth("Hello", 20, true), w);
  EXPECT_EQ(renderer.textWidth("", 20, false), 0);
}

// A text laid out in its own units keeps its lines at every pixel size it is drawn at: a box that
// just holds a line at the layout size holds it in a small window too, where hinting and rounding
// make the pixels of the line relatively wider.
TEST(TextEngineBreaking, TheSameTextBreaksIntoTheSameLinesAtEveryPixelSize) {
  struct Case {
    const char* text;
    int size;
    bool bold;
    const char* firstLine;  // what must just fit on the first line at the layout size
  };
  const Case cases[] = {
      {"LOOK BACK", 66, true, "LOOK BACK"},
      {"Hold the screen to wind up. Let go before the king looks back!", 32, false,
       "Hold the screen to wind up."},
      {"按住屏幕蓄力攻击，国王回头前要松手！", 30, false, "按住屏幕蓄力攻击，"},
      {"Lives, heroes and unlocked stories are lost.", 28, true, "Lives, heroes and"},
  };
  std::vector<std::string> errors;
  TextEngine engine([&](const std::string& m) { errors.push_back(m); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int wrap = engine.width(c.firstLine, c.size, c.bold);
    ASSERT_GT(wrap, 0);
    const TextEngine::Breaking breaking{c.size, wrap};
    const auto reference = engine.layout(c.text, c.size, c.bold, 0, breaking);
    ASSERT_TRUE(reference);
    std::vector<std::string> expected;
    for (const auto& line : reference->lines) expected.push_back(line.text);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front(), c.firstLine);
    for (int px : {7, 9, 11, 13, 17, 20, 23, 29, 33, 41, 47, 58, 71, 99, 143}) {
      SCOPED_TRACE("drawn at " + std::to_string(px) + " px");
      const auto block = engine.layout(c.text, px, c.bold, std::max(1, px / 16), breaking);
      ASSERT_TRUE(block);
      std::vector<std::string> got;
      for (const auto& line : block->lines) got.push_back(line.text);
      EXPECT_EQ(got, expected);
      // The lines are drawn at the pixel size asked for.
      EXPECT_GE(block->lineSkip, px);
      EXPECT_LE(block->lineSkip, 2 * px);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// Through the renderer: a title in a box that just holds it stays on one line whatever the scale
// of the canvas, from a small desktop window to a large tablet.
TEST_F(TextTest, ATitleThatFitsItsBoxStaysOnOneLineAtEveryScale) {
  const float size = 66;
  const float lineW = renderer.textWidth("LOOK BACK", size, true);
  ASSERT_GT(lineW, 0);
  for (const float scale : {0.21f, 0.29f, 0.4f, 0.63f, 1.0f, 1.5f, 2.13f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const int w = static_cast<int>(std::ceil((lineW + 20) * scale)) + 4;
    const int h = static_cast<int>(std::ceil(4 * size * scale)) + 4;
    start(w, h);
    TextDraw t;
    t.utf8 = "LOOK BACK";
    t.size = size;
    t.bold = true;
    t.outline = {0.2f, 0.1f, 0.1f, 1};
    // The box: the line, its outline on both sides, and a little room; 4 lines tall.
    t.toPixels = Affine{scale, 0, 0, -scale, 2, static_cast<float>(h - 2)};
    t.x0 = 0, t.x1 = lineW + 2 * std::max(1.0f, size / 16) + 1;
    t.y0 = 0, t.y1 = 4 * size;
    renderer.draw(t);
    int minY = h, maxY = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 0) minY = std::min(minY, y), maxY = y;
    ASSERT_GE(maxY, minY);
    // One line of capitals is about 0.75 of the size tall; two would be well over 1.5.
    EXPECT_LT((maxY - minY + 1) / scale, 1.2 * size);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Every font file is opened once and set to each size, outline and style as texts need them. A
// text must come out exactly as from a font opened just for it, whatever was laid out before.
TEST(TextEngineFonts, OneOpenFontPerFileRendersAsAFreshlyOpenedOne) {
  struct Use {
    const char* text;
    int px;
    bool bold;
    int outlinePx;
    int wrapPx;
  };
  const Use uses[] = {
      {"Stories", 24, false, 0, 0},
      {"Stories", 40, false, 2, 0},
      {"START", 40, true, 3, 0},
      {"Heroes", 24, true, 0, 0},
      {"你好，国王", 30, false, 2, 0},
      {"你好，国王", 30, true, 2, 0},
      {"一二三四五六七八九十", 20, false, 0, 60},
      {"Stories", 24, false, 0, 0},
      {"a long line that wraps", 18, false, 1, 80},
  };
  std::vector<std::string> errors;
  const auto report = [&](const std::string& m) { errors.push_back(m); };
  TextEngine shared(report);
  for (const Use& u : uses) {
    SCOPED_TRACE(std::string(u.text) + " at " + std::to_string(u.px));
    TextEngine fresh(report);
    const auto a = shared.layout(u.text, u.px, u.bold, u.outlinePx, u.wrapPx);
    const auto b = fresh.layout(u.text, u.px, u.bold, u.outlinePx, u.wrapPx);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->lineSkip, b->lineSkip);
    EXPECT_EQ(a->height, b->height);
    ASSERT_EQ(a->lines.size(), b->lines.size());
    for (std::size_t i = 0; i < a->lines.size(); ++i) {
      EXPECT_EQ(a->lines[i].width, b->lines[i].width) << "line " << i;
      for (const auto& [x, y] : {std::pair{a->lines[i].fill, b->lines[i].fill},
                                 std::pair{a->lines[i].outline, b->lines[i].outline}}) {
        ASSERT_EQ(x == nullptr, y == nullptr) << "line " << i;
        if (x) {
          EXPECT_EQ(x->texels, y->texels) << "line " << i;
        }
      }
    }
  }
  // Regular, bold and Chinese text: three files, each opened once.
  EXPECT_EQ(shared.fontOpens(), 3);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace lb::test
