#include <fstream>

#include "tests/render/render_fixture.h"

namespace lb::test {
namespace {

class TextureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::path(LOOKBACK_BINARY_DIR) / "render_test_store" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    store.setErrorReporter([this](const std::string& m) { errors.push_back(m); });
  }
  std::filesystem::path root;
  TextureStore store{std::filesystem::path(LOOKBACK_BINARY_DIR) / "render_test_store" /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::vector<std::string> errors;
};

TEST_F(TextureStoreTest, MissingPictureIsReportedOnceAndStaysNull) {
  EXPECT_EQ(store.get("hero/arm"), nullptr);
  EXPECT_EQ(store.get("hero/arm"), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find((root / "hero/arm.png").string()), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("no such file"), std::string::npos) << errors[0];
}

TEST_F(TextureStoreTest, BrokenPictureIsReportedWithItsReason) {
  {
    std::ofstream out(root / "broken.png", std::ios::binary);
    out << "\x89PNG\r\n\x1a\n this is not the rest of a picture";
  }
  EXPECT_EQ(store.get("broken"), nullptr);
  EXPECT_EQ(store.get("broken"), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("broken.png"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("not a readable picture"), std::string::npos) << errors[0];
}

TEST_F(TextureStoreTest, LoadsAPngOnceAsStraightRgba) {
  // A picture saved by the renderer itself: a half transparent red pixel beside a blue one.
  SoftwareRenderer r;
  r.resize(2, 1);
  r.clear({0, 0, 1, 1});
  ImageDraw d;
  d.toPixels = yUp(1);
  d.x0 = 0, d.x1 = 1, d.y0 = 0, d.y1 = 1;
  d.color = {1, 0, 0, 1};
  r.draw(d);
  std::string error;
  ASSERT_TRUE(r.savePng(root / "pair.png", &error)) << error;

  const Texture* t = store.get("pair");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "pair");
  EXPECT_EQ(t->image.width, 2);
  EXPECT_EQ(t->image.height, 1);
  EXPECT_EQ(t->image.pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  std::filesystem::remove(root / "pair.png");
  EXPECT_EQ(store.get("pair"), t);  // kept, not read again
  EXPECT_TRUE(errors.empty());
}

TEST_F(TextureStoreTest, PutReplacesInPlaceAndClearsAnEarlierFailure) {
  EXPECT_EQ(store.get("promo"), nullptr);
  ImageRGBA red{1, 1, {255, 0, 0, 255}};
  const Texture* t = store.put("promo", red);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(store.get("promo"), t);

  // A holder of the old pointer draws the new picture.
  SoftwareRenderer r;
  r.resize(1, 1);
  ImageDraw d;
  d.texture = t;
  d.toPixels = yUp(1);
  d.x0 = 0, d.x1 = 1, d.y0 = 0, d.y1 = 1;
  r.draw(d);
  EXPECT_EQ(r.frame().pixels, (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(store.put("promo", ImageRGBA{1, 1, {0, 255, 0, 255}}), t);
  r.draw(d);
  EXPECT_EQ(r.frame().pixels, (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace lb::test
