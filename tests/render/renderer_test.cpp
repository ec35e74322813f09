/*
 * Draws one rectangle at a time, flat or textured, into frames of a few pixels and compares the
 * result with values worked out by hand. Sizes are mostly chosen so that edges fall on pixel
 * borders and exact colours can be expected; where coverage, blending or rotation brings in
 * rounding, near() allows a step of one per channel. Tests with a case table clear the frame again
 * for each case, so one case cannot show through in the next. The last two tests cover saving the
 * frame, reading the file back with libpng rather than with the renderer's own code.
 */
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/render/render_fixture.h"

namespace lb::test {
namespace {

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

TEST_F(RenderTest, FlatRectLandsOnItsPixelsWithYUp) {
  start(8, 8);
  ImageDraw d;
  d.toPixels = yUp(8);
  d.x0 = 2, d.x1 = 5, d.y0 = 1, d.y1 = 3;  // local y 1..3 is pixel rows 5..6
  d.color = {1, 0, 0, 1};
  renderer.draw(d);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 5 && y < 7;
      EXPECT_EQ(at(x, y), inside ? kRed : kBlack) << x << "," << y;
    }
  }
}

TEST_F(RenderTest, EdgesThroughPixelsAreBlendedByCoverage) {
  start(8, 4);
  ImageDraw d;
  d.toPixels = yUp(4);
  // Column 1 is half covered, 255 * 0.5 = 127.5, and column 4 a quarter, 255 * 0.25 = 63.75, which
  // gives the 128 and 64 below. Columns 2 and 3 are covered fully.
  d.x0 = 1.5f, d.x1 = 4.25f, d.y0 = 0, d.y1 = 4;
  d.color = {1, 1, 1, 1};
  renderer.draw(d);
  EXPECT_EQ(at(0, 1), kBlack);
  EXPECT_TRUE(near(at(1, 1), {128, 128, 128, 255})) << str(at(1, 1));
  EXPECT_EQ(at(2, 1), kWhite);
  EXPECT_TRUE(near(at(4, 1), {64, 64, 64, 255})) << str(at(4, 1));
  EXPECT_EQ(at(5, 1), kBlack);
}

// Top-left red, top-right green, bottom-left blue, bottom-right white.
Texture fourColours() {
  return makeTexture({{kRed, kGreen}, {kBlue, kWhite}});
}

TEST_F(RenderTest, PictureTopRowIsDrawnAtTheTopOfTheRectangle) {
  start(4, 4);
  const Texture t = fourColours();
  ImageDraw d;
  d.texture = &t;
  d.toPixels = yUp(4);
  d.x0 = 0, d.x1 = 4, d.y0 = 0, d.y1 = 4;
  renderer.draw(d);
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(3, 0), kGreen);
  EXPECT_EQ(at(0, 3), kBlue);
  EXPECT_EQ(at(3, 3), kWhite);
  // Between texel centres the picture is filtered, not picked.
  const Rgba mid = at(1, 0);
  // The centre of pixel 1 is at 1.5 / 4 * 2 = 0.75 texels, a quarter of the way from the red
  // centre at 0.5 to the green one at 1.5. Linear filtering gives about 191 red and 64 green, so
  // both bounds hold with room to spare.
  EXPECT_GT(mid[0], 128);
  EXPECT_GT(mid[1], 40);
}

TEST_F(RenderTest, RotatedQuarterTurnMovesTheCorners) {
  start(4, 4);
  const Texture t = fourColours();
  ImageDraw d;
  d.texture = &t;
  // Centred local rectangle turned a quarter counter-clockwise (y up) about the centre.
  d.toPixels = Affine{1, 0, 0, -1, 2, 2} * Affine::rotateDegrees(90);
  // The rotation applies first, then the flip and the move to the centre. The red corner (-2, 2)
  // turns to (-2, -2) and lands on pixel position (0, 4), the bottom left, hence red at (0, 3).
  d.x0 = -2, d.x1 = 2, d.y0 = -2, d.y1 = 2;
  renderer.draw(d);
  EXPECT_TRUE(near(at(0, 0), kGreen)) << str(at(0, 0));
  EXPECT_TRUE(near(at(3, 0), kWhite)) << str(at(3, 0));
  EXPECT_TRUE(near(at(0, 3), kRed)) << str(at(0, 3));
  EXPECT_TRUE(near(at(3, 3), kBlue)) << str(at(3, 3));
}

TEST_F(RenderTest, RotatedRectangleCoversItsDiamondOnly) {
  start(20, 20);
  ImageDraw d;
  d.toPixels = Affine{1, 0, 0, -1, 10, 10} * Affine::rotateDegrees(45);
  d.x0 = -5, d.x1 = 5, d.y0 = -5, d.y1 = 5;  // a diamond reaching 7.07 px from the centre
  d.color = {1, 1, 1, 1};
  renderer.draw(d);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // The diamond's edge is where |dx| + |dy| = 5 * sqrt(2) = 7.07 from the centre. A pixel's
      // corners differ from its centre by at most 0.5 + 0.5 = 1 in this measure, so the margin of
      // 1.5 leaves out the pixels the edge cuts.
      const double l1 = std::abs(x + 0.5 - 10) + std::abs(y + 0.5 - 10);
      if (l1 < 7.07 - 1.5) {
        EXPECT_EQ(at(x, y), kWhite) << x << "," << y;
      }
      if (l1 > 7.07 + 1.5) {
        EXPECT_EQ(at(x, y), kBlack) << x << "," << y;
      }
    }
  }
}

TEST_F(RenderTest, TintAndAlphaBlendSourceOver) {
  struct Case {
    const char* name;
    Color background;
    // When false the rectangle is drawn flat in the tint and texel plays no part in the result.
    bool textured;
    Rgba texel;  // straight
    Color tint;
    Rgba expected;
  };
  // Expected colours are straight, not premultiplied. For the half clear frame: alpha is 0.5 + 0.5
  // * 0.5 = 0.75 (191), red is 0.5 / 0.75 (170) and blue 0.25 / 0.75 (85). Texel and tint alpha
  // multiply: 128 / 255 * 0.5 is about 0.25, so black over white leaves 191.
  const Case cases[] = {
      {"tint multiplies", {0, 0, 0, 1}, true, kWhite, {1, 0, 0, 1}, {255, 0, 0, 255}},
      {"texel alpha", {0, 0, 0, 1}, true, {255, 255, 255, 128}, {1, 1, 1, 1}, {128, 128, 128, 255}},
      {"straight texel colour",
       {0, 1, 0, 1},
       true,
       {255, 0, 0, 128},
       {1, 1, 1, 1},
       {128, 127, 0, 255}},
      {"tint alpha", {0, 0, 1, 1}, true, kRed, {1, 1, 1, 0.25f}, {64, 0, 191, 255}},
      {"texel and tint alpha",
       {1, 1, 1, 1},
       true,
       {0, 0, 0, 128},
       {1, 1, 1, 0.5f},
       {191, 191, 191, 255}},
      {"flat colour", {1, 1, 1, 1}, false, {}, {0, 0, 1, 0.5f}, {128, 128, 255, 255}},
      {"onto a clear frame", {0, 0, 0, 0}, false, {}, {1, 0, 0, 0.5f}, {255, 0, 0, 128}},
      {"onto a half clear frame", {0, 0, 1, 0.5f}, false, {}, {1, 0, 0, 0.5f}, {170, 0, 85, 191}},
      {"invisible tint", {0, 0, 0, 1}, false, {}, {1, 1, 1, 0}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(6, 2, c.background);
    // All three texels are equal, so filtering between them cannot alter the colour being checked.
    const Texture t = makeTexture({{c.texel, c.texel, c.texel}});
    ImageDraw d;
    d.texture = c.textured ? &t : nullptr;
    d.toPixels = yUp(2);
    d.x0 = 0, d.x1 = 6, d.y0 = 0, d.y1 = 2;
    d.color = c.tint;
    renderer.draw(d);
    for (int x = 0; x < 6; ++x)
      EXPECT_TRUE(near(at(x, 1), c.expected)) << x << " " << str(at(x, 1));
  }
}

TEST_F(RenderTest, TransparentTexelsDoNotBleedTheirColourIntoEdges) {
  start(16, 1);
  // A transparent texel that still carries green: filtering must not bring the green in.
  const Texture t = makeTexture({{kRed, {0, 255, 0, 0}}});
  ImageDraw d;
  d.texture = &t;
  d.toPixels = yUp(1);
  d.x0 = 0, d.x1 = 16, d.y0 = 0, d.y1 = 1;
  renderer.draw(d);
  // Green stays at exactly 0 only if colour is weighted by alpha before it is filtered. Halfway
  // between the texels, filtering straight colours would give half green; weighted ones give none.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, 0)[1], 0) << x;
  EXPECT_EQ(at(0, 0), kRed);
  // The last pixel's centre, 15.5 / 16 * 2 = 1.94 texels, lies past the transparent texel's centre
  // at 1.5, so no red reaches it and the background stays.
  EXPECT_EQ(at(15, 0), kBlack);
}

// Fills on a 10 x 10 white square. Each case says which local points are shown; pixels wholly on
// one side are checked, the ones an edge passes through may take any grey.
TEST_F(RenderTest, FillMethodsShowTheRightPart) {
  using Inside = std::function<bool(double x, double y)>;
  struct Case {
    const char* name;
    FillMethod fill;
    // Its meaning depends on the fill: 0 left and 1 right for Horizontal, 0 bottom and 1 top for
    // Vertical, and 0 bottom, 1 right, 2 top, 3 left for Radial360.
    int origin;
    bool clockwise;
    // Amounts outside 0..1 count as the nearer end: 1.7 shows everything, -1 nothing.
    float amount;
    Inside inside;  // local, y up, the square is 0..10
  };
  const Case cases[] = {
      {"horizontal from left", FillMethod::Horizontal, 0, true, 0.3f,
       [](double x, double) { return x < 3; }},
      {"horizontal from right", FillMethod::Horizontal, 1, true, 0.3f,
       [](double x, double) { return x > 7; }},
      {"horizontal full", FillMethod::Horizontal, 0, true, 1, [](double, double) { return true; }},
      {"horizontal empty", FillMethod::Horizontal, 0, true, 0,
       [](double, double) { return false; }},
      {"horizontal beyond full", FillMethod::Horizontal, 1, true, 1.7f,
       [](double, double) { return true; }},
      {"vertical from bottom", FillMethod::Vertical, 0, true, 0.6f,
       [](double, double y) { return y < 6; }},
      {"vertical from top", FillMethod::Vertical, 1, true, 0.6f,
       [](double, double y) { return y > 4; }},
      {"vertical below empty", FillMethod::Vertical, 1, true, -1,
       [](double, double) { return false; }},
      {"radial quarter from bottom clockwise", FillMethod::Radial360, 0, true, 0.25f,
       [](double x, double y) { return x < 5 && y < 5; }},
      {"radial quarter from bottom counter-clockwise", FillMethod::Radial360, 0, false, 0.25f,
       [](double x, double y) { return x > 5 && y < 5; }},
      {"radial quarter from right clockwise", FillMethod::Radial360, 1, true, 0.25f,
       [](double x, double y) { return x > 5 && y < 5; }},
      {"radial quarter from top clockwise", FillMethod::Radial360, 2, true, 0.25f,
       [](double x, double y) { return x > 5 && y > 5; }},
      {"radial quarter from left clockwise", FillMethod::Radial360, 3, true, 0.25f,
       [](double x, double y) { return x < 5 && y > 5; }},
      {"radial eighth from bottom clockwise", FillMethod::Radial360, 0, true, 0.125f,
       [](double x, double y) { return x < 5 && y - 5 < x - 5; }},
      {"radial half from top counter-clockwise", FillMethod::Radial360, 2, false, 0.5f,
       [](double x, double) { return x < 5; }},
      {"radial three quarters from bottom clockwise", FillMethod::Radial360, 0, true, 0.75f,
       [](double x, double y) { return !(x > 5 && y < 5); }},
      {"radial empty", FillMethod::Radial360, 0, true, 0, [](double, double) { return false; }},
      {"radial full", FillMethod::Radial360, 0, true, 1, [](double, double) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(10, 10);
    ImageDraw d;
    d.toPixels = yUp(10);
    d.x0 = 0, d.x1 = 10, d.y0 = 0, d.y1 = 10;
    d.color = {1, 1, 1, 1};
    d.fill = c.fill;
    d.fillOrigin = c.origin;
    d.clockwise = c.clockwise;
    d.fillAmount = c.amount;
    renderer.draw(d);
    double area = 0;
    for (int py = 0; py < 10; ++py) {
      for (int x = 0; x < 10; ++x) {
        const double y = 10 - py;  // local y of the pixel's top edge
        // Corners are tested slightly inside the pixel so that an edge on a pixel border belongs
        // to neither side. With x < 3, pixel 2 is tested up to 2.98 and counts as inside, while
        // pixel 3 starts at 3.02 and counts as outside.
        const double e = 0.02;
        const bool corners[4] = {c.inside(x + e, y - e), c.inside(x + 1 - e, y - e),
                                 c.inside(x + e, y - 1 + e), c.inside(x + 1 - e, y - 1 + e)};
        const bool all = corners[0] && corners[1] && corners[2] && corners[3];
        const bool none = !corners[0] && !corners[1] && !corners[2] && !corners[3];
        // White on black makes the red channel a measure of coverage, so the sum is the shown area
        // in pixels.
        area += at(x, py)[0] / 255.0;
        if (all) {
          EXPECT_GE(at(x, py)[0], 250) << x << "," << py;
        }
        if (none) {
          EXPECT_LE(at(x, py)[0], 5) << x << "," << py;
        }
      }
    }
    // A wholly wrong shape could still pass where a case has few pure pixels; the shown area
    // pins it down too.
    double expected = 0;
    // Samples the ideal shape eight times per unit each way, so a sample weighs 1/64 of a pixel.
    // For x < 3 that is 24 * 80 / 64 = 30. The diagonal of the radial eighth gives 780 / 64 =
    // 12.19 against a true 12.5, which the tolerance of 0.5 takes in.
    for (int sy = 0; sy < 80; ++sy) {
      for (int sx = 0; sx < 80; ++sx) expected += c.inside((sx + 0.5) / 8, (sy + 0.5) / 8) / 64.0;
    }
    EXPECT_NEAR(area, expected, 0.5);
  }
}

TEST_F(RenderTest, FillCutsThePictureInsteadOfSquashingIt) {
  start(8, 2);
  const Texture t = makeTexture({{kRed, kRed, kGreen, kGreen}});
  ImageDraw d;
  d.texture = &t;
  d.toPixels = yUp(2);
  d.x0 = 0, d.x1 = 8, d.y0 = 0, d.y1 = 2;
  d.fill = FillMethod::Horizontal;
  d.fillOrigin = 1;
  // A quarter of 8 from the right leaves columns 6 and 7, where the uncut picture is green. Were
  // the whole picture squeezed into them, column 6 would be red.
  d.fillAmount = 0.25f;
  renderer.draw(d);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(at(x, 0), kBlack) << x;
  EXPECT_EQ(at(6, 0), kGreen);
  EXPECT_EQ(at(7, 1), kGreen);
}

TEST_F(RenderTest, TextureOffsetAndScaleRepeatThePicture) {
  const Rgba cols[4] = {kRed, kGreen, kBlue, kWhite};
  const Texture t = makeTexture({{cols[0], cols[1], cols[2], cols[3]}});
  struct Case {
    const char* name;
    Vec2 offset, scale;
    int width;
    // Maps a pixel column to the index in cols expected there.
    std::function<int(int)> texelAt;
  };
  // Offsets are in whole pictures and wrap: 0.5 * 4 moves by 2 texels, and -3.25 * 4 = -13 is 3
  // modulo 4. The widths keep one texel to a pixel, so samples fall on texel centres and exact
  // colours can be compared.
  const Case cases[] = {
      {"no offset", {0, 0}, {1, 1}, 4, [](int x) { return x; }},
      {"half offset", {0.5f, 0}, {1, 1}, 4, [](int x) { return (x + 2) % 4; }},
      {"whole turns", {-3.25f, 7}, {1, 1}, 4, [](int x) { return (x + 3) % 4; }},
      {"scale two", {0, 0}, {2, 1}, 8, [](int x) { return x % 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.width, 1);
    ImageDraw d;
    d.texture = &t;
    d.toPixels = yUp(1);
    d.x0 = 0, d.x1 = static_cast<float>(c.width), d.y0 = 0, d.y1 = 1;
    d.uvOffset = c.offset;
    d.uvScale = c.scale;
    renderer.draw(d);
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(at(x, 0), cols[c.texelAt(x)]) << x;
  }
}

TEST_F(RenderTest, DrawsOutsideTheFrameAreClippedAndOddInputIsIgnored) {
  start(4, 4);
  ImageDraw d;
  d.toPixels = yUp(4);
  d.x0 = -100, d.x1 = 2, d.y0 = -50, d.y1 = 1000;
  d.color = {0, 0, 1, 1};
  renderer.draw(d);
  EXPECT_EQ(at(1, 0), kBlue);
  EXPECT_EQ(at(2, 0), kBlack);
  // From here each draw has one kind of bad input: a NaN edge, a map that flattens everything to a
  // point, a texture without pixels. Each fault is undone before the next, and a draw that went
  // through would cover pixel (0, 0), which must stay blue.
  d.x0 = NAN;
  d.color = {1, 0, 0, 1};
  renderer.draw(d);
  d.x0 = 0;
  d.toPixels = Affine{0, 0, 0, 0, 0, 0};
  renderer.draw(d);
  Texture empty;
  d.toPixels = yUp(4);
  d.texture = &empty;
  renderer.draw(d);
  EXPECT_EQ(at(0, 0), kBlue);
}

TEST_F(RenderTest, EditedTextureIsSampledAgainAfterChanged) {
  start(2, 1);
  Texture t = makeTexture({{kRed}});
  ImageDraw d;
  d.texture = &t;
  d.toPixels = yUp(1);
  d.x0 = 0, d.x1 = 2, d.y0 = 0, d.y1 = 1;
  renderer.draw(d);
  EXPECT_EQ(at(0, 0), kRed);
  t.image.pixels = {0, 0, 255, 255};
  // Pixels written directly into the image need this call before the next draw; the new data keeps
  // the 1 x 1 size.
  t.changed();
  renderer.draw(d);
  EXPECT_EQ(at(0, 0), kBlue);
}

TEST_F(RenderTest, SavePngWritesTheFrame) {
  start(7, 5, {0, 0, 1, 1});
  ImageDraw d;
  d.toPixels = yUp(5);
  d.x0 = 0, d.x1 = 1, d.y0 = 4, d.y1 = 5;  // the top-left pixel
  d.color = {1, 0, 0, 1};
  renderer.draw(d);
  const auto dir = std::filesystem::path(LOOKBACK_BINARY_DIR) / "render_test_out";
  std::filesystem::create_directories(dir);
  const auto file = dir / "frame.png";
  std::string error;
  ASSERT_TRUE(renderer.savePng(file, &error)) << error;

  png_image image;
  std::memset(&image, 0, sizeof image);
  // The simplified libpng API wants the struct zeroed and its version set before reading begins.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
  // The format must be chosen before PNG_IMAGE_SIZE is used, since the buffer size depends on it:
  // 7 * 5 * 4 = 140 bytes here.
  image.format = PNG_FORMAT_RGBA;
  EXPECT_EQ(image.width, 7u);
  EXPECT_EQ(image.height, 5u);
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows from the top down, the layout at() assumes for
  // the frame, so the two buffers can be compared whole.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(pixels, renderer.frame().pixels);
  EXPECT_EQ((Rgba{pixels[0], pixels[1], pixels[2], pixels[3]}), kRed);
  EXPECT_EQ((Rgba{pixels[4], pixels[5], pixels[6], pixels[7]}), kBlue);
}

TEST_F(RenderTest, SavePngReportsWhyItFailed) {
  start(2, 2);
  std::string error;
  // savePng does not create missing directories, and its message has to contain the full path.
  const auto file = std::filesystem::path(LOOKBACK_BINARY_DIR) / "no_such_dir" / "x.png";
  EXPECT_FALSE(renderer.savePng(file, &error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(file));

  // Never resized, so there is no frame to write and saving must fail even though the directory
  // exists.
  SoftwareRenderer empty;
  error.clear();
  EXPECT_FALSE(empty.savePng(std::filesystem::path(LOOKBACK_BINARY_DIR) / "empty.png", &error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

}  // namespace
}  // namespace lb::test
