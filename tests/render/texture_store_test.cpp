#include <fstream>

#include "engine/render/arriving_files.h"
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

// Draws `t` over a w x h frame (one texel a pixel) and returns the frame's pixels.
std::vector<uint8_t> drawn(const Texture* t, int w, int h) {
  SoftwareRenderer r;
  r.resize(w, h);
  r.clear({0, 0, 0, 1});
  ImageDraw d;
  d.texture = t;
  d.toPixels = yUp(h);
  d.x0 = 0, d.x1 = static_cast<float>(w), d.y0 = 0, d.y1 = static_cast<float>(h);
  r.draw(d);
  return r.frame().pixels;
}

// A w x h picture of one colour saved as root/name.png by the renderer itself.
void savePicture(const std::filesystem::path& root, const std::string& name, int w, int h,
                 Color c) {
  SoftwareRenderer r;
  r.resize(w, h);
  r.clear(c);
  std::string error;
  ASSERT_TRUE(r.savePng(root / (name + ".png"), &error)) << error;
}

TEST_F(TextureStoreTest, ReadsTheSizeFirstAndDecodesOnTheFirstDrawOnly) {
  // A red pixel beside a blue one.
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
  // Asking for a picture (to place it, to cull it) decodes nothing.
  EXPECT_EQ(t->prepared, nullptr);
  EXPECT_EQ(store.decodedBytes(), 0u);

  const std::vector<uint8_t> pair{255, 0, 0, 255, 0, 0, 255, 255};
  EXPECT_EQ(drawn(t, 2, 1), pair);
  EXPECT_GT(store.decodedBytes(), 0u);
  // Decoded once and kept: the file is not read again.
  std::filesystem::remove(root / "pair.png");
  EXPECT_EQ(store.get("pair"), t);
  EXPECT_EQ(drawn(t, 2, 1), pair);
  EXPECT_TRUE(errors.empty());
}

// A picture still on its way (a page fetching its resources after the first frame) is laid out
// at its known size and draws nothing, without an error, while each draw says it is wanted; once
// it has arrived it draws as any other. One never announced stays an error.
TEST_F(TextureStoreTest, AnAwaitedPictureIsWantedUntilItArrivesThenDrawn) {
  ArrivingFiles& coming = ArrivingFiles::instance();
  coming.expect(root / "late.png", {3, 2});
  const Texture* t = store.get("late");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->image.width, 3);
  EXPECT_EQ(t->image.height, 2);
  const std::vector<uint8_t> black(3 * 2 * 4, 0);
  std::vector<uint8_t> none = drawn(t, 3, 2);
  for (std::size_t i = 3; i < none.size(); i += 4) none[i] = 0;
  EXPECT_EQ(none, black);
  EXPECT_EQ(coming.takeWanted(), std::vector<std::string>{(root / "late.png").generic_string()});
  EXPECT_TRUE(coming.takeWanted().empty()) << "taken once a frame";

  savePicture(root, "late", 3, 2, {0, 1, 0, 1});
  coming.arrived(root / "late.png");
  EXPECT_EQ(store.get("late"), t);
  const std::vector<uint8_t> green{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                   0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(drawn(t, 3, 2), green);
  EXPECT_TRUE(coming.takeWanted().empty());
  EXPECT_TRUE(errors.empty()) << errors.front();

  EXPECT_EQ(store.get("never"), nullptr);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(coming.anyAwaited());
}

TEST_F(TextureStoreTest, PixelsThatCannotBeDecodedAreReportedOnceAndDrawNothing) {
  // A picture whose header reads but whose pixels are cut off, and one replaced after its header
  // was read by a picture of another size.
  savePicture(root, "cut", 40, 30, {0, 1, 0, 1});
  const auto size = std::filesystem::file_size(root / "cut.png");
  savePicture(root, "swapped", 4, 4, {0, 1, 0, 1});
  const Texture* cut = store.get("cut");
  const Texture* swapped = store.get("swapped");
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(swapped, nullptr);
  std::filesystem::resize_file(root / "cut.png", size / 2);
  savePicture(root, "swapped", 8, 8, {0, 1, 0, 1});

  const std::vector<uint8_t> black(4 * 4 * 4, 0);
  for (int round = 0; round < 2; ++round) {
    for (const Texture* t : {cut, swapped}) {
      std::vector<uint8_t> shown = drawn(t, 4, 4);
      for (std::size_t i = 3; i < shown.size(); i += 4) shown[i] = 0;
      EXPECT_EQ(shown, black) << t->name;
    }
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("cut.png"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("changed size"), std::string::npos) << errors[1];
  EXPECT_EQ(store.decodedBytes(), 0u);
}

// Pictures of 4 MiB each, more of them than the budget holds. Those the scene asks for in the
// current pass are all kept, however many; past the budget, the ones it no longer asks for go, the
// longest undrawn first, and come back intact when drawn again.
TEST_F(TextureStoreTest, PastTheBudgetOnlyPicturesTheSceneNoLongerShowsAreDropped) {
  const int side = 1024;
  const std::size_t bytes = (static_cast<std::size_t>(side) * side + 1) * 4;
  const int fit = static_cast<int>(TextureStore::kDecodedBudget / bytes);
  ASSERT_GE(fit, 2);
  const int count = 2 * fit + 2;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(std::string("p").append(std::to_string(i)));
    savePicture(root, names.back(), side, side, {i / 16.0f, 0, 0, 1});
  }
  const auto showOnly = [&](int from, int to) {  // a pass over a scene of pictures [from, to)
    store.beginPass();
    for (int i = from; i < to; ++i) {
      const Texture* t = store.get(names[i]);
      ASSERT_NE(t, nullptr);
      drawn(t, 1, 1);
    }
  };
  const auto decoded = [&](int i) { return store.get(names[i])->prepared != nullptr; };

  // A scene larger than the budget keeps every picture it shows.
  showOnly(0, fit + 1);
  EXPECT_EQ(store.decodedBytes(), (fit + 1) * bytes);
  // The next scene shows others: the earlier ones go as the new ones come, oldest first.
  showOnly(fit + 1, count);
  EXPECT_EQ(store.decodedBytes(), (count - fit - 1) * bytes);
  for (int i = 0; i < count; ++i) EXPECT_EQ(decoded(i), i > fit) << names[i];

  store.beginPass();
  const std::vector<uint8_t> again = drawn(store.get(names[1]), 1, 1);
  EXPECT_NEAR(again[0], 255.0 / 16, 1);
  EXPECT_TRUE(decoded(1));
  EXPECT_LE(store.decodedBytes(), TextureStore::kDecodedBudget + bytes);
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
