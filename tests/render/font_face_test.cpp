// The glyph rasterisers behind the text layout: the desktop's font library and the one the web
// build uses, held to the same behaviour so that a text breaks into the same lines on both.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "engine/render/font_face.h"
#include "engine/render/renderer.h"

namespace {

using lb::FontFace;
using lb::FontOpener;
using lb::GlyphCoverage;

// Values for fontOpenerNamed(). Every TEST_P below runs once with each, as GetParam(), so a new
// rasteriser is put through the whole suite by adding its name here.
const char* const kRasterisers[] = {"library", "stb"};

class FontFaceTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Returns null after recording a failure if the name has no opener or the opener refuses the
  // file. EXPECT does not stop the test, so callers must assert on the result before using it.
  std::unique_ptr<FontFace> open(const std::filesystem::path& file, int px) {
    FontOpener opener = lb::fontOpenerNamed(GetParam());
    EXPECT_NE(opener, nullptr);
    std::string error;
    auto face = opener ? opener(file, px, &error) : nullptr;
    EXPECT_NE(face, nullptr) << error;
    return face;
  }
  static std::filesystem::path latin() { return lb::FontFiles::system().latin.front(); }
  static std::filesystem::path cjk() { return lb::FontFiles::system().cjk.front(); }
};

// Counts the columns holding at least one pixel above 128, so faint soft edges are not taken for
// ink. Rows are read as packed, with no padding, so check alpha's size against width times height
// first.
int inkColumns(const GlyphCoverage& c) {
  int n = 0;
  for (int x = 0; x < c.width; ++x) {
    bool ink = false;
    for (int y = 0; y < c.height && !ink; ++y) ink = c.alpha[y * c.width + x] > 128;
    n += ink;
  }
  return n;
}

TEST_P(FontFaceTest, MeasuresAndDrawsLinesOfLatinAndChinese) {
  struct Case {
    std::filesystem::path file;
    std::string text;
  };
  for (const Case& c : {Case{latin(), "LOOK BACK"}, Case{latin(), "Heroes 15"},
                        Case{cjk(), "国王回头"}, Case{cjk(), "回头看 Look"}}) {
    SCOPED_TRACE(c.text);
    auto face = open(c.file, 40);
    ASSERT_NE(face, nullptr);
    const int w = face->width(c.text);
    const GlyphCoverage drawn = face->render(c.text);
    EXPECT_GT(w, 40);
    EXPECT_EQ(drawn.width, w);
    EXPECT_EQ(drawn.height, face->height());
    ASSERT_EQ(drawn.alpha.size(), static_cast<std::size_t>(drawn.width) * drawn.height);
    EXPECT_GT(inkColumns(drawn), w / 3) << "the line has too little ink";
    EXPECT_GE(face->lineSkip(), face->height() - 2);
    // A longer line is wider; nothing is drawn for nothing.
    EXPECT_GT(face->width(c.text + c.text), w);
    EXPECT_EQ(face->width(""), 0);
    EXPECT_EQ(face->render("").width, 0);
  }
}

TEST_P(FontFaceTest, SizeBoldAndOutlineGrowTheLine) {
  auto face = open(latin(), 30);
  ASSERT_NE(face, nullptr);
  const int plain = face->width("Stories");
  ASSERT_TRUE(face->setSize(60));
  const int doubled = face->width("Stories");
  // The margin leaves room for rounding: a plain width of 95 allows 186 to 194.
  EXPECT_NEAR(doubled, 2 * plain, 4);
  face->setOutline(3);
  const GlyphCoverage outlined = face->render("Stories");
  // An outline of 3 on both left and right would add 6; one pixel less is let through.
  EXPECT_GE(outlined.width, doubled + 5);
  EXPECT_GE(outlined.height, face->height());
  // The outline goes first, so that only boldness can explain a width above the one measured at
  // the same size, 60.
  face->setOutline(0);
  face->setBold(true);
  EXPECT_GT(face->width("Stories"), doubled);
}

TEST_P(FontFaceTest, AFileThatIsNoFontIsRefusedWithAReason) {
  FontOpener opener = lb::fontOpenerNamed(GetParam());
  ASSERT_NE(opener, nullptr);
  for (const char* file : {"/nonexistent/font.ttf", "/etc/hostname", "/dev/null"}) {
    // Fresh for each file, so a reason left by the one before cannot pass for this one's.
    std::string error;
    EXPECT_EQ(opener(file, 20, &error), nullptr) << file;
    EXPECT_FALSE(error.empty()) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Rasterisers, FontFaceTest, ::testing::ValuesIn(kRasterisers));

// Lines must break at the same places on the desktop and in the browser: the two rasterisers
// measure the game's texts within a pixel or two of each other.
TEST(FontFaceParity, BothRasterisersMeasureTheSameWidths) {
  struct Case {
    std::filesystem::path file;
    int px;
    std::string text;
  };
  const auto files = lb::FontFiles::system();
  for (const Case& c :
       {Case{files.latinBold.front(), 64, "LOOK BACK"}, Case{files.latin.front(), 24, "Heroes"},
        Case{files.latin.front(), 30, "5:00"}, Case{files.cjk.front(), 36, "我在玩《回头看》"}}) {
    SCOPED_TRACE(c.text);
    std::string e1, e2;
    auto a = lb::fontOpenerNamed("library")(c.file, c.px, &e1);
    auto b = lb::fontOpenerNamed("stb")(c.file, c.px, &e2);
    ASSERT_TRUE(a && b) << e1 << e2;
    // The division is whole: size 64 allows a difference of 4, sizes 24, 30 and 36 allow 2.
    EXPECT_NEAR(a->width(c.text), b->width(c.text), 1 + c.px / 20);
    EXPECT_NEAR(a->height(), b->height(), 2);
    EXPECT_NEAR(a->lineSkip(), b->lineSkip(), 2);
  }
}

}  // namespace
