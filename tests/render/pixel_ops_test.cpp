#include <gtest/gtest.h>

#include <random>

#include "engine/render/pixel_ops.h"

namespace lb::px {
namespace {

// A premultiplied texel: no channel above its alpha. Fully clear and fully opaque ones are common
// in real pictures and take their own shortcuts, so they are drawn often.
uint32_t randomTexel(std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 4);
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
    std::vector<uint32_t> texels(n + 8);
    for (auto& t : texels) t = randomTexel(rng);
    std::vector<int32_t> idx(n);
    std::vector<Weight> weights(n);
    for (int i = 0; i < n; ++i) {
      idx[i] = static_cast<int32_t>(rng() % (n + 7));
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
    for (int i = 0; i < n; ++i) opaqueFrame[4 * i + 3] = 255;
    std::vector<uint32_t> opaqueTexels = texels;
    for (auto& t : opaqueTexels) t |= 0xFF000000u;
    for (const auto& [pixels, flags] :
         {std::pair{texels.data(), unsigned{kOpaqueFrame}},
          std::pair{opaqueTexels.data(), kOpaqueFrame | kOpaqueSource}}) {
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

TEST(PixelOpsTest, BlendingKeepsOpaqueFramesOpaqueAndIsExactAtTheEnds) {
  uint8_t d[4] = {10, 20, 30, 255};
  blendPixel(d, 0);
  EXPECT_EQ((std::vector<uint8_t>(d, d + 4)), (std::vector<uint8_t>{10, 20, 30, 255}));
  blendPixel(d, pack(40, 0, 0, 128));
  EXPECT_EQ(d[3], 255);
  EXPECT_EQ(d[0], 40 + div255(10 * 127));
  blendPixel(d, pack(1, 2, 3, 255));
  EXPECT_EQ((std::vector<uint8_t>(d, d + 4)), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(PixelOpsTest, PrepareRefusesPixelsThatDoNotMatchTheSize) {
  PreparedImage p;
  EXPECT_FALSE(prepare(ImageRGBA{2, 2, std::vector<uint8_t>(15)}, &p));
  EXPECT_FALSE(prepare(ImageRGBA{0, 0, {}}, &p));
  ASSERT_TRUE(prepare(ImageRGBA{1, 2, {255, 255, 255, 128, 10, 20, 30, 255}}, &p));
  EXPECT_FALSE(p.opaque);
  EXPECT_EQ(p.texels[0], pack(128, 128, 128, 128));
  EXPECT_EQ(p.texels[1], pack(10, 20, 30, 255));
}

}  // namespace
}  // namespace lb::px
