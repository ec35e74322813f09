/*
 * Runs the pixel kernels beside their plain versions in scalar:: on equal copies of random input,
 * and demands the same bytes with no tolerance. Further tests hold prepareInPlace() to prepare(),
 * check that maySample() turns down no sample that would draw, and pin a few blends and refusals
 * to values worked out by hand. The random tests start from fixed seeds and name the round in
 * their messages, so a failure comes back in the same round when the same build runs again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/render/pixel_ops.h"

namespace lb::px {
namespace {

// A premultiplied texel: no channel above its alpha. Fully clear and fully opaque ones are common
// in real pictures and take their own shortcuts, so they are drawn often.
uint32_t randomTexel(std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 4);
  // Half the texels are forced clear or opaque, the rest take any alpha. With alpha 0 each channel
  // is rng() % 1, so a clear texel is zero throughout.
  const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
  return pack(rng() % (a + 1), rng() % (a + 1), rng() % (a + 1), a);
}

// Framebuffer pixels, mostly opaque, some see-through.
std::vector<uint8_t> randomFrame(std::mt19937& rng, int n) {
  std::vector<uint8_t> f(4 * static_cast<std::size_t>(n));
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  for (int i = 0; i < n; ++i) {
    if (rng() % 4 != 0) f[4 * i + 3] = 255;
  }
  return f;
}

TEST(PixelOpsTest, VectorRowKernelsMatchThePlainOnes) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(rng() % 37);
    // The indices below stop at n + 6, which leaves texel n + 7 as a right-hand neighbour for the
    // last of them. The second row given to lerpRows starts at 7 and ends at n + 6, also inside.
    std::vector<uint32_t> texels(n + 8);
    for (auto& t : texels) t = randomTexel(rng);
    std::vector<int32_t> idx(n);
    std::vector<Weight> weights(n);
    for (int i = 0; i < n; ++i) {
      idx[i] = static_cast<int32_t>(rng() % (n + 7));
      // Weights run from 0 to 256 with both ends included, so 257 values.
      weights[i] = packWeight(static_cast<int>(rng() % 257));
    }
    Factors f;
    if (round % 3)
      f = factorsFor((rng() % 256) / 255.0f, (rng() % 256) / 255.0f, 1, (rng() % 256) / 255.0f, 1);
    const std::vector<uint8_t> frame = randomFrame(rng, n);

    std::vector<uint8_t> a = frame, b = frame;
    sampleBlendRow(a.data(), texels.data(), idx.data(), weights.data(), n, f);
    scalar::sampleBlendRow(b.data(), texels.data(), idx.data(), weights.data(), n, f);
    ASSERT_EQ(a, b) << "sampleBlendRow, round " << round;
    // The shortcuts for opaque frames and opaque pictures, where they hold.
    std::vector<uint8_t> opaqueFrame = frame;
    // The flags are promises about the data, so each is passed only once the alphas are forced to
    // 255. The plain kernel gets no flags: a shortcut must give what the general way gives.
    for (int i = 0; i < n; ++i) opaqueFrame[4 * i + 3] = 255;
    std::vector<uint32_t> opaqueTexels = texels;
    // Raising alpha to 255 keeps the texel validly premultiplied, since no channel can exceed it.
    for (auto& t : opaqueTexels) t |= 0xFF000000u;
    for (const auto& [pixels, flags] :
         {std::pair{texels.data(), unsigned{kOpaqueFrame}},
          std::pair{opaqueTexels.data(), kOpaqueFrame | kOpaqueSource}}) {
      // Both start afresh, as the pass before has blended into them.
      a = opaqueFrame, b = opaqueFrame;
      sampleBlendRow(a.data(), pixels, idx.data(), weights.data(), n, f, flags);
      scalar::sampleBlendRow(b.data(), pixels, idx.data(), weights.data(), n, f);
      ASSERT_EQ(a, b) << "sampleBlendRow with flags " << flags << ", round " << round;
    }

    const uint32_t c = randomTexel(rng);
    a = frame, b = frame;
    blendConstRow(a.data(), c, n);
    scalar::blendConstRow(b.data(), c, n);
    ASSERT_EQ(a, b) << "blendConstRow, round " << round;

    std::vector<uint32_t> la(n), lb(n);
    const int w = static_cast<int>(rng() % 257);
    lerpRows(la.data(), texels.data(), texels.data() + 7, n, w);
    scalar::lerpRows(lb.data(), texels.data(), texels.data() + 7, n, w);
    ASSERT_EQ(la, lb) << "lerpRows, round " << round;
  }
}

// The turned-picture kernel against the plain one, along lines that cross the picture, run off its
// edges and start far outside it.
TEST(PixelOpsTest, VectorAffineKernelMatchesThePlainOne) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    ImageRGBA image{1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 9), {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (auto& b : image.pixels) b = static_cast<uint8_t>(rng());
    if (round % 4 == 0)
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    PreparedImage img;
    ASSERT_TRUE(prepare(image, &img));
    const int n = 1 + static_cast<int>(rng() % 29);
    const auto coord = [&](int size) {
      // Positions are in 65536ths of a texel, from one picture size before the start to just under
      // two sizes: for size 4, from -4 up to 8. The cast comes before the subtraction because
      // rng() is unsigned and the result must be able to go negative.
      return static_cast<int64_t>(rng() % (size * 3 * 65536)) - size * 65536;
    };
    const int64_t fx = coord(image.width), fy = coord(image.height);
    // Steps per pixel from -1 to just under 1 texel, so lines run either way along both axes.
    const int64_t dx = static_cast<int64_t>(rng() % 131072) - 65536;
    const int64_t dy = static_cast<int64_t>(rng() % 131072) - 65536;
    Factors f;
    if (round % 3) f = factorsFor(1, (rng() % 256) / 255.0f, 1, (rng() % 256) / 255.0f, 1);
    std::vector<uint8_t> frame = randomFrame(rng, n);
    unsigned flags = 0;
    if (round % 2) {
      for (int i = 0; i < n; ++i) frame[4 * i + 3] = 255;
      flags = kOpaqueFrame;
    }
    std::vector<uint8_t> a = frame, b = frame;
    sampleBlendAffine(a.data(), img, fx, fy, dx, dy, n, false, f, flags);
    scalar::sampleBlendAffine(b.data(), img, fx, fy, dx, dy, n, false, f);
    ASSERT_EQ(a, b) << "round " << round;
  }
}

// Decoding writes straight pixels into the texels and premultiplies them there: the result must be
// the picture prepare() makes from the same pixels, margins and opacity included.
TEST(PixelOpsTest, PreparingInPlaceMatchesPreparingACopy) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 100; ++round) {
    ImageRGBA image{1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 9), {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (auto& b : image.pixels) b = static_cast<uint8_t>(rng());
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
      const int kind = round % 3;  // opaque, with clear margins, anything
      if (kind == 0) image.pixels[i] = 255;
      if (kind == 1 && rng() % 2) image.pixels[i] = 0;
    }
    PreparedImage copy;
    ASSERT_TRUE(prepare(image, &copy));
    PreparedImage inPlace;
    inPlace.width = image.width;
    inPlace.height = image.height;
    // One texel more than the picture has, which the memcpy below does not reach. The filler shows
    // whether prepareInPlace() sets that last one too, as the whole vector is compared with
    // prepare()'s.
    inPlace.texels.assign(static_cast<std::size_t>(image.width) * image.height + 1, 0xDEADBEEF);
    std::memcpy(inPlace.texels.data(), image.pixels.data(), image.pixels.size());
    prepareInPlace(&inPlace);
    ASSERT_EQ(inPlace.texels, copy.texels) << "round " << round;
    ASSERT_EQ(inPlace.opaque, copy.opaque) << "round " << round;
    ASSERT_EQ(inPlace.visible, copy.visible) << "round " << round;
    ASSERT_EQ(inPlace.nearby, copy.nearby) << "round " << round;
  }
}

// maySample may only say no where the sample reads nothing but clear texels.
TEST(PixelOpsTest, MaySampleRefusesOnlyClearSamples) {
  std::mt19937 rng(99);
  for (int round = 0; round < 100; ++round) {
    const int w = 1 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 12);
    ImageRGBA image{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h * 4, 0)};
    // A few visible texels in a clear picture, like a cut-out part in its margin.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
      // The loop's limit is drawn anew on every turn, giving one to three picks; two may land on
      // the same texel.
      const std::size_t at = (rng() % (w * h)) * 4;
      image.pixels[at] = 200;
      image.pixels[at + 3] = 255;
    }
    PreparedImage img;
    ASSERT_TRUE(prepare(image, &img));
    for (int probe = 0; probe < 200; ++probe) {
      // Probes reach two texels beyond the picture on every side, where a sample can still touch
      // an edge texel or miss them all.
      const int64_t fx = static_cast<int64_t>(rng() % ((w + 4) * 65536)) - 2 * 65536;
      const int64_t fy = static_cast<int64_t>(rng() % ((h + 4) * 65536)) - 2 * 65536;
      // A yes is not checked: saying yes to a clear sample costs only time, while a wrong no would
      // lose a visible pixel.
      if (maySample(img, fx, fy)) continue;
      // A sample of clear texels alone must leave this pixel exactly as it is, so any change shows
      // that the refusal was wrong.
      uint8_t px[4] = {1, 2, 3, 255};
      scalar::sampleBlendAffine(px, img, fx, fy, 0, 0, 1, false, Factors{});
      ASSERT_EQ((std::vector<uint8_t>(px, px + 4)), (std::vector<uint8_t>{1, 2, 3, 255}))
          << "refused a sample that draws, round " << round << " at " << fx << "," << fy;
    }
  }
}

TEST(PixelOpsTest, BlendingKeepsOpaqueFramesOpaqueAndIsExactAtTheEnds) {
  uint8_t d[4] = {10, 20, 30, 255};
  blendPixel(d, 0);
  EXPECT_EQ((std::vector<uint8_t>(d, d + 4)), (std::vector<uint8_t>{10, 20, 30, 255}));
  blendPixel(d, pack(40, 0, 0, 128));
  EXPECT_EQ(d[3], 255);
  // Source alpha 128 leaves 255 - 128 = 127 parts of the old 10, added to a red that is already
  // premultiplied and so goes in as 40. Alpha adds up the same way: 128 + 127 = 255.
  EXPECT_EQ(d[0], 40 + div255(10 * 127));
  blendPixel(d, pack(1, 2, 3, 255));
  EXPECT_EQ((std::vector<uint8_t>(d, d + 4)), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(PixelOpsTest, PrepareRefusesPixelsThatDoNotMatchTheSize) {
  PreparedImage p;
  // Two by two pixels need 16 bytes; 15 is one short. The next line shows that an empty picture is
  // refused although its zero bytes do fit its size.
  EXPECT_FALSE(prepare(ImageRGBA{2, 2, std::vector<uint8_t>(15)}, &p));
  EXPECT_FALSE(prepare(ImageRGBA{0, 0, {}}, &p));
  // White at alpha 128 premultiplies to 255 * 128 / 255 = 128 in each channel, while the opaque
  // pixel keeps its colours. The one see-through pixel is enough to make the picture not opaque.
  ASSERT_TRUE(prepare(ImageRGBA{1, 2, {255, 255, 255, 128, 10, 20, 30, 255}}, &p));
  EXPECT_FALSE(p.opaque);
  EXPECT_EQ(p.texels[0], pack(128, 128, 128, 128));
  EXPECT_EQ(p.texels[1], pack(10, 20, 30, 255));
}

}  // namespace
}  // namespace lb::px
