// Runs the gallery script headless and looks at every screenshot it takes: drawn at the render
// size, not blank, and each figure inside the canvas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_lib/script_runner.h"
#include "engine/net/image_codec.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScript = fs::path(LOOKBACK_SOURCE_DIR) / "examples" / "gallery.txt";
constexpr int kWidth = 721;  // the render size for the default 1080 x 1920 display
constexpr int kHeight = 1280;

using lb::test::readPng;
using lb::test::TempDir;

// Runs a script with a fresh data folder and `cwd` as the current directory, so its relative
// screenshot paths land there.
int runIn(const fs::path& cwd, const fs::path& script, std::string* trace, std::string* errors) {
  TempDir data;
  std::ostringstream t, e;
  lb::ScriptOptions options;
  options.dataDir = data.path;
  options.trace = &t;
  options.errors = &e;
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  const int rc = lb::runScriptFile(script, options);
  fs::current_path(before);
  *trace = t.str();
  *errors = e.str();
  return rc;
}

// What the gallery must show: each figure in each shared pose, the king's own poses and ages,
// and every backdrop. `figure` shots stand on the plain board and must stay clear of its edges;
// `backdrop` shots may fill the canvas.
enum class Kind { Figure, Backdrop };

std::map<std::string, Kind> requiredShots() {
  std::map<std::string, Kind> shots;
  for (const char* fig : {"hero1", "hero2", "hero3", "hero4", "hero5", "hero6", "soldier"})
    for (const char* pose : {"stand", "walk", "attack", "caught", "laugh", "walk_back"})
      shots[std::string(fig) + "_" + pose] = Kind::Figure;
  for (const char* k :
       {"king_stand", "king_walk", "king_walk_back", "king_eye_move", "king_look_back",
        "king_walk_after_look_back", "king_age_1", "king_age_3", "king_age_6", "king_age_9",
        "king_old_walk", "king_old_look_back", "king_dead", "lineup_stand", "lineup_walk",
        "stills_stand", "stills_caught", "portraits", "body"})
    shots[k] = Kind::Figure;
  for (const char* b : {"dungeon", "street", "street_walk", "golden", "golden_doors"})
    shots[b] = Kind::Backdrop;
  return shots;
}

std::vector<std::string> scriptShots() {
  std::ifstream in(kScript);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("screenshot ", 0) == 0) out.push_back(line.substr(11));
  return out;
}

bool differs(const lb::ImageRGBA& a, const lb::ImageRGBA& b, std::size_t i) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c])) > 12) return true;
  return false;
}

struct Coverage {
  double centre = 0;    // share of the central box that differs from the empty board
  long borderHits = 0;  // pixels of the outer 2 % band that differ
  std::size_t colours = 0;
};

Coverage compare(const lb::ImageRGBA& shot, const lb::ImageRGBA& empty) {
  Coverage c;
  const int bx = kWidth * 2 / 100, by = kHeight * 2 / 100;
  long inBox = 0, boxPixels = 0;
  std::set<uint32_t> colours;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = std::size_t(y) * kWidth + x;
      const uint8_t* p = &shot.pixels[i * 4];
      if (colours.size() < 100000) colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      const bool d = differs(shot, empty, i);
      if (x < bx || x >= kWidth - bx || y < by || y >= kHeight - by) c.borderHits += d;
      if (x >= kWidth / 10 && x < kWidth * 9 / 10 && y >= kHeight / 20 && y < kHeight * 19 / 20) {
        ++boxPixels;
        inBox += d;
      }
    }
  }
  c.centre = double(inBox) / double(boxPixels);
  c.colours = colours.size();
  return c;
}

// The head region of the big single figure, where the king's age and hair overlays sit.
long headDifference(const lb::ImageRGBA& a, const lb::ImageRGBA& b) {
  long n = 0;
  for (int y = 150; y < 700; ++y)
    for (int x = 150; x < 570; ++x) n += differs(a, b, std::size_t(y) * kWidth + x);
  return n;
}

class GalleryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    fs::create_directory(dir_->path / "gallery");
    status_ = runIn(dir_->path, kScript, &trace_, &errors_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path shot(const std::string& name) { return dir_->path / "gallery" / (name + ".png"); }

  static TempDir* dir_;
  static int status_;
  static std::string trace_, errors_;
};
TempDir* GalleryTest::dir_ = nullptr;
int GalleryTest::status_ = -1;
std::string GalleryTest::trace_, GalleryTest::errors_;

TEST_F(GalleryTest, ScriptRunsCleanly) {
  EXPECT_EQ(status_, 0) << errors_;
  // A missing picture, template or clip event receiver shows up as an error event.
  std::istringstream lines(trace_);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_EQ(line.find("\"ev\":\"error\""), std::string::npos) << line;
}

TEST_F(GalleryTest, ScriptTakesEveryRequiredShot) {
  std::set<std::string> taken;
  for (const auto& s : scriptShots()) {
    EXPECT_EQ(s.rfind("gallery/", 0), 0u) << s;
    taken.insert(fs::path(s).stem().string());
  }
  for (const auto& [name, kind] : requiredShots()) EXPECT_TRUE(taken.count(name)) << name;
  EXPECT_TRUE(taken.count("empty"));
}

TEST_F(GalleryTest, EveryShotIsDrawnAndInsideTheCanvas) {
  std::string err;
  const auto empty = readPng(shot("empty"), &err);
  ASSERT_TRUE(empty) << "empty board: " << err;
  ASSERT_EQ(empty->width, kWidth);
  ASSERT_EQ(empty->height, kHeight);
  const auto required = requiredShots();
  for (const auto& s : scriptShots()) {
    const std::string name = fs::path(s).stem().string();
    if (name == "empty") continue;
    SCOPED_TRACE(name);
    const auto img = readPng(dir_->path / s, &err);
    ASSERT_TRUE(img) << err;
    ASSERT_EQ(img->width, kWidth);
    ASSERT_EQ(img->height, kHeight);
    const Coverage c = compare(*img, *empty);
    EXPECT_GT(c.colours, 200u) << "too few colours: blank or flat";
    EXPECT_GT(c.centre, 0.03) << "hardly anything drawn in the middle";
    const auto it = required.find(name);
    if (it == required.end() || it->second == Kind::Figure)
      EXPECT_EQ(c.borderHits, 0) << "the figure reaches the edge of the canvas";
    else
      EXPECT_GT(c.centre, 0.25) << "a backdrop should cover a good part of the middle";
  }
}

TEST_F(GalleryTest, AgingAndHairOverlaysShowOnTheKing) {
  std::string err;
  const auto young = readPng(shot("king_stand"), &err);
  ASSERT_TRUE(young) << err;
  // Each stage adds lines to the one before, so the difference from the young king grows.
  long last = 0;
  for (const char* stage : {"king_age_1", "king_age_6", "king_age_9"}) {
    SCOPED_TRACE(stage);
    const auto aged = readPng(shot(stage), &err);
    ASSERT_TRUE(aged) << err;
    const long d = headDifference(*young, *aged);
    EXPECT_GT(d, last);
    last = d;
  }
  const auto walk = readPng(shot("king_walk"), &err);
  const auto oldWalk = readPng(shot("king_old_walk"), &err);
  ASSERT_TRUE(walk && oldWalk);
  EXPECT_GT(headDifference(*walk, *oldWalk), 500) << "white hair and age lines not shown";
  const auto back = readPng(shot("king_look_back"), &err);
  const auto oldBack = readPng(shot("king_old_look_back"), &err);
  ASSERT_TRUE(back && oldBack);
  EXPECT_GT(headDifference(*back, *oldBack), 500) << "the turned king does not age";
}

TEST_F(GalleryTest, PosesAreDistinct) {
  // A clip that does not move the rig would give the same picture as standing.
  std::string err;
  for (const char* fig : {"hero1", "hero6", "soldier", "king"}) {
    const auto stand = readPng(shot(std::string(fig) + "_stand"), &err);
    ASSERT_TRUE(stand) << err;
    for (const char* pose : {"walk", "walk_back"}) {
      const auto other = readPng(shot(std::string(fig) + "_" + pose), &err);
      ASSERT_TRUE(other) << fig << " " << pose << ": " << err;
      long d = 0;
      for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
        d += differs(*stand, *other, i);
      EXPECT_GT(d, 2000) << fig << " " << pose;
    }
  }
}

TEST_F(GalleryTest, KingWalksOnAfterLookingBack) {
  // The look-back swaps the walking figure for the turned one and glances the eyes; walking on
  // must bring back the walking figure with its plain head, exactly as before.
  std::string err;
  const auto before = readPng(shot("king_walk"), &err);
  const auto after = readPng(shot("king_walk_after_look_back"), &err);
  const auto back = readPng(shot("king_look_back"), &err);
  ASSERT_TRUE(before && after && back);
  long same = 0, turned = 0;
  for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
    same += differs(*before, *after, i);
    turned += differs(*before, *back, i);
  }
  EXPECT_EQ(same, 0);
  EXPECT_GT(turned, 2000);
}

// Bad requests to the board are errors in the trace and leave the shown stage as it was.
TEST(GalleryOps, BadRequestsAreReportedAndChangeNothing) {
  struct Case {
    const char* call;
    const char* error;
  };
  const Case cases[] = {
      {"Show nosuch", "no stage 'nosuch'"},
      {"Show \"hero1 nosuch\"", "no state 'nosuch'"},
      {"Age 12", "Age takes 0 to 9"},
      {"WhiteHair maybe", "WhiteHair takes on or off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TempDir dir;
    const fs::path script = dir.path / "s.txt";
    std::ofstream(script) << "frames 2\nload Gallery\nframes 1\n"
                          << "call /Canvas/Gallery Gallery Show soldier\n"
                          << "call /Canvas/Gallery Gallery " << c.call << "\nframes 1\n"
                          << "expect field /Canvas/Gallery Gallery.shown == "
                          << (std::string(c.call).find("hero1") != std::string::npos ? "hero1"
                                                                                     : "soldier")
                          << "\n";
    std::string trace, errors;
    EXPECT_EQ(runIn(dir.path, script, &trace, &errors), 0) << errors << trace;
    EXPECT_NE(trace.find(c.error), std::string::npos) << trace;
  }
}

}  // namespace
