// Starts the real game in a window (under the virtual display CI provides) and checks that what
// the window shows is the main scene, drawn as a headless screenshot draws it, letterboxed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/sdl/sdl_window.h"
#include "engine/net/image_codec.h"
#include "tests/support/files.h"
#include "tests/support/mounts.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kBinary = LOOKBACK_BINARY_DIR "/app/lookback";

using lb::test::readPng;
using lb::test::readText;
using lb::test::TempDir;

// Runs the game binary silently (no sound card needed) and returns its exit status, or -1 when
// it had to be stopped after `limit`. Standard error goes to `errors` when given, else to `log`.
int run(const std::vector<std::string>& args, const fs::path& log,
        std::chrono::seconds limit = std::chrono::seconds(60), const fs::path& errors = {}) {
  // Under the sanitizers the game's own leaks are checked by the headless tests; in a window the
  // display and sound libraries (and drivers they unload) keep allocations to the end, so the
  // leak check is off for the child while every other check stays on.
  std::vector<std::string> env{"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("SDL_AUDIODRIVER=", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(v);
  }
  std::vector<char*> envp, argv{const_cast<char*>(kBinary.c_str())};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors.empty())
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kBinary.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const uint8_t* px(const lb::ImageRGBA& img, int x, int y) {
  return &img.pixels[(std::size_t(y) * img.width + x) * 4];
}

// The mean colour of a block, the block given as fractions of the picture (or of `r` in it).
std::array<double, 3> meanColour(const lb::ImageRGBA& img, lb::PixelRect r, double fx0, double fy0,
                                 double fx1, double fy1) {
  std::array<double, 3> sum{0, 0, 0};
  long n = 0;
  for (int y = r.y + int(fy0 * r.height); y < r.y + int(fy1 * r.height); ++y)
    for (int x = r.x + int(fx0 * r.width); x < r.x + int(fx1 * r.width); ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += px(img, x, y)[c];
  for (auto& s : sum) s /= double(std::max(n, 1L));
  return sum;
}

struct Case {
  const char* name;
  std::vector<std::string> displayArgs;  // for `lookback play`
  std::string displayLine;               // the same display for a script
  bool bars;                             // the canvas shape differs from the window's
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WindowTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  }
};

TEST_P(WindowTest, FirstFramesShowTheMainSceneLetterboxed) {
  const Case& c = GetParam();
  TempDir dir;
  const fs::path shot = dir.path / "window.png";
  // Other tests' windows take the focus on the shared display: the game plays on without it.
  std::vector<std::string> args{
      "play",          "--keep-running", "--frames",   "5",
      "--window-shot", shot.string(),    "--data-dir", (dir.path / "data").string()};
  args.insert(args.end(), c.displayArgs.begin(), c.displayArgs.end());
  fs::create_directory(dir.path / "data");
  ASSERT_EQ(run(args, dir.path / "play.log"), 0) << readText(dir.path / "play.log");

  // The same frames headless: what the window should show inside its bars.
  const fs::path script = dir.path / "s.txt";
  std::ofstream(script) << c.displayLine << "frames 5\nscreenshot "
                        << (dir.path / "headless.png").string() << "\n";
  ASSERT_EQ(run({"script", script.string()}, dir.path / "script.log"), 0)
      << readText(dir.path / "script.log");

  std::string err;
  const auto win = readPng(shot, &err);
  ASSERT_TRUE(win) << err;
  const auto ref = readPng(dir.path / "headless.png", &err);
  ASSERT_TRUE(ref) << err;
  ASSERT_GT(win->width, 0);
  EXPECT_GT(win->height, win->width) << "a portrait window";

  const lb::PixelRect inner = lb::letterbox({ref->width, ref->height}, {win->width, win->height});
  if (c.bars) {
    EXPECT_TRUE(inner.y > 10 || inner.x > 10) << "expected bars for this display";
  }
  long lit = 0, barPixels = 0, litBars = 0;
  for (int y = 0; y < win->height; ++y) {
    for (int x = 0; x < win->width; ++x) {
      const uint8_t* p = px(*win, x, y);
      const bool dark = p[0] < 8 && p[1] < 8 && p[2] < 8;
      // One pixel of slack at the edges of the picture, where scaling blends it with the bars.
      const bool inside = x >= inner.x - 1 && x <= inner.x + inner.width && y >= inner.y - 1 &&
                          y <= inner.y + inner.height;
      if (inside) {
        lit += !dark;
      } else {
        ++barPixels;
        litBars += !dark;
      }
    }
  }
  EXPECT_GT(lit, long(inner.width) * inner.height * 9 / 10) << "the picture is not drawn";
  if (barPixels > 0) {
    EXPECT_EQ(litBars, 0) << "the letterbox bars are not black";
  }

  // A coarse grid of block colours: the window's picture is the headless frame, scaled.
  const lb::PixelRect whole{0, 0, ref->width, ref->height};
  double worst = 0;
  for (int by = 0; by < 8; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      const double x0 = bx / 4.0, x1 = (bx + 1) / 4.0, y0 = by / 8.0, y1 = (by + 1) / 8.0;
      const auto a = meanColour(*win, inner, x0, y0, x1, y1);
      const auto b = meanColour(*ref, whole, x0, y0, x1, y1);
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
    }
  }
  EXPECT_LT(worst, 24.0) << "the window does not show what the headless screenshot shows";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WindowTest,
    ::testing::Values(Case{"fitted", {}, "", false},
                      Case{"wide", {"--display", "1080x1440"}, "display 1080 1440\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest difference of one colour channel between two pictures of the same size, and the
// mean difference over every channel.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference compare(const lb::ImageRGBA& a, const lb::ImageRGBA& b) {
  Difference d;
  long long sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      const int k = std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
      d.largest = std::max(d.largest, k);
      sum += k;
    }
  d.mean = double(sum) / double(std::max<std::size_t>(a.pixels.size() / 4 * 3, 1));
  return d;
}

struct Shape {
  const char* name;
  int width, height;  // the window, in pixels
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

class WindowFrames : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  }
};

// Frames used to reach the screen through an SDL renderer (the graphics driver scaling a texture);
// without a graphics card they now go straight into the window's pixels. Both ways play the same
// script (so the same frames) in a window of the same size: the pictures must be the same, and a
// window the size of the frame shows exactly the headless screenshot.
TEST_P(WindowFrames, TheWindowsOwnPixelsShowWhatTheRendererShowed) {
  const Shape& shape = GetParam();
  TempDir dir;
  const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
  struct Scene {
    const char* name;
    const char* script;
  };
  const Scene scenes[] = {
      {"menu", "frames 20\n"},
      {"level", "frames 3\nclick /Canvas/UIStart/Center/StartBtn\nwait 3s\n"},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const fs::path script = dir.path / (std::string(scene.name) + ".txt");
    std::ofstream(script) << scene.script;
    std::optional<lb::ImageRGBA> shots[2];
    const char* const renderers[2] = {"accelerated", "software"};
    for (int k = 0; k < 2; ++k) {
      const fs::path shot = dir.path / (std::string(scene.name) + renderers[k] + ".png");
      const fs::path data = dir.path / (std::string(scene.name) + renderers[k]);
      fs::create_directory(data);
      const fs::path log = dir.path / "play.log";
      ASSERT_EQ(run({"play", "--window", size, "--renderer", renderers[k], "--script",
                     script.string(), "--window-shot", shot.string(), "--data-dir", data.string()},
                    log),
                0)
          << readText(log);
      std::string err;
      shots[k] = readPng(shot, &err);
      ASSERT_TRUE(shots[k]) << err;
      ASSERT_EQ(shots[k]->width, shape.width);
      ASSERT_EQ(shots[k]->height, shape.height);
    }
    const Difference d = compare(*shots[0], *shots[1]);
    // Both scale smoothly with weights in 1/256 of a pixel; their roundings may differ by a step
    // or two here and there, never more.
    EXPECT_LE(d.largest, 3) << "a window pixel differs from what the renderer showed";
    EXPECT_LT(d.mean, 0.1);

    // The frame is drawn at the window's size when the window is smaller than the design.
    const fs::path headless = dir.path / (std::string(scene.name) + "headless.png");
    std::ofstream(dir.path / "headless.txt")
        << "display " << shape.width << " " << shape.height << "\n"
        << scene.script << "screenshot " << headless.string() << "\n";
    ASSERT_EQ(run({"script", (dir.path / "headless.txt").string()}, dir.path / "script.log"), 0)
        << readText(dir.path / "script.log");
    std::string err;
    const auto frame = readPng(headless, &err);
    ASSERT_TRUE(frame) << err;
    if (frame->width == shape.width && frame->height == shape.height) {
      EXPECT_EQ(compare(*frame, *shots[1]).largest, 0) << "the window's own pixels are the frame";
      EXPECT_EQ(compare(*frame, *shots[0]).largest, 0) << "the renderer showed the frame";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowFrames,
                         ::testing::Values(Shape{"frame_size", 455, 810},
                                           Shape{"scaled_up", 810, 1440}),
                         [](const auto& info) { return std::string(info.param.name); });

// Options of `lookback play` that cannot work stop before a window opens, with a message.
TEST(WindowStart, BadOptionsAndScriptsAreRefusedWithAReason) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
  TempDir dir;
  std::ofstream(dir.path / "broken.txt") << "frames 3\nfly to the moon\n";
  std::ofstream(dir.path / "fails.txt") << "frames 3\nexpect panel NoSuchPanel\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string data = (dir.path / "data").string();
  fs::create_directory(data);
  const Case cases[] = {
      {{"play", "--renderer", "magic"}, 2, "--renderer takes auto, accelerated or software"},
      {{"play", "--window", "12xtall"}, 2, "--window takes WxH"},
      {{"play", "--script", (dir.path / "missing.txt").string()}, 2, "cannot be read"},
      {{"play", "--script", (dir.path / "broken.txt").string()}, 2, "broken.txt:2:"},
      // A script that runs but whose expectation fails ends the game with status 1.
      {{"play", "--window", "90x160", "--data-dir", data, "--script",
        (dir.path / "fails.txt").string()},
       1,
       "line 2: panel NoSuchPanel does not exist"},
  };
  for (const Case& c : cases) {
    const fs::path log = dir.path / "log";
    EXPECT_EQ(run(c.args, log), c.status) << c.args.back();
    const std::string text = readText(log);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

// A store that cannot be used is said on standard error in one line; whenever progress is not
// being kept (no store at all, a store that can only be read, a disk with no room for changes),
// the window says so too, in a strip along its bottom.
TEST(WindowStore, StoreProblemsAreSaidOnStandardErrorAndInTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
  enum class Data { BrokenFile, UnusableFolder, ReadOnlyFolder, FullDisk, NoRoomForChanges };
  struct Case {
    const char* name;
    Data data;
    const char* said;    // part of the line on standard error
    bool progressLost;   // changes made in this run are not kept
    const char* frames;  // how long the game runs
  };
  const Case cases[] = {
      {"a broken store is moved aside", Data::BrokenFile, "moved it to", false, "8"},
      {"an unusable folder keeps progress in memory", Data::UnusableFolder, "kept in memory only",
       true, "8"},
      {"a read-only folder is read, and said to keep nothing", Data::ReadOnlyFolder,
       "changes cannot be kept", true, "8"},
      {"a full disk is read, and said to keep nothing", Data::FullDisk, "changes cannot be kept",
       true, "8"},
      // Long enough for the menu's first changes to reach a commit.
      {"a disk without room for changes is said as soon as a commit fails", Data::NoRoomForChanges,
       "could not save changes", true, "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path data = dir.path / "data";
    std::unique_ptr<lb::test::Mount> mount;
    std::string why;
    // A store as an earlier run left it, without the lives the menu then writes at once.
    const auto earlierRun = [&] {
      const fs::path script = dir.write("earlier.txt", "frames 1\n");
      ASSERT_EQ(run({"script", script.string(), "--data-dir", data.string()}, dir.path / "early"),
                0)
          << readText(dir.path / "early");
    };
    switch (c.data) {
      case Data::BrokenFile:
        fs::create_directories(data);
        std::ofstream(data / "prefs.sqlite") << "these bytes are not a preference store at all";
        break;
      case Data::UnusableFolder:
        std::ofstream(dir.path / "plain-file") << "a file where a folder should be";
        data = dir.path / "plain-file" / "data";
        break;
      case Data::ReadOnlyFolder:
        earlierRun();
        mount = lb::test::readOnlyView(data, &why);
        ASSERT_NE(mount, nullptr) << why;
        break;
      case Data::FullDisk:
      case Data::NoRoomForChanges:
        mount = lb::test::smallDisk(dir.path / "disk", 456 << 10, &why);
        ASSERT_NE(mount, nullptr) << why;
        data = mount->path() / "data";
        earlierRun();
        // Room for the index SQLite keeps beside an open store (32 KiB), none for its log.
        lb::test::fillDisk(mount->path() / "other-files", c.data == Data::FullDisk ? 0 : 32 << 10);
        break;
    }
    const fs::path shot = dir.path / "window.png";
    ASSERT_EQ(run({"play", "--keep-running", "--frames", c.frames, "--window-shot", shot.string(),
                   "--data-dir", data.string()},
                  dir.path / "out.log", std::chrono::seconds(60), dir.path / "err.log"),
              0)
        << readText(dir.path / "err.log");
    std::istringstream lines(readText(dir.path / "err.log"));
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);)
      if (line.find("preference store") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << readText(dir.path / "err.log");
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];

    std::string err;
    const auto win = readPng(shot, &err);
    ASSERT_TRUE(win) << err;
    // The bottom rows of the window: the notice's dark brown strip, or the menu's own picture.
    const lb::PixelRect whole{0, 0, win->width, win->height};
    const auto bottom = meanColour(*win, whole, 0.1, 0.985, 0.9, 1.0);
    const bool strip = std::abs(bottom[0] - 46) < 12 && std::abs(bottom[1] - 28) < 12 &&
                       std::abs(bottom[2] - 20) < 12;
    EXPECT_EQ(strip, c.progressLost) << bottom[0] << " " << bottom[1] << " " << bottom[2];
  }
}

// How a run starts its sound: as the kept setting says, off with --mute, and on (with a line on
// standard error) when the kept setting is not one the game wrote.
TEST(WindowSound, TheKeptSettingAndMuteDecideHowTheSoundStarts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
  struct Case {
    const char* name;
    const char* kept;  // the file's bytes; null: no file; "/": a folder in its place
    bool mute;         // --mute
    bool startsOff;
    const char* warning;  // on standard error; "" for none
  };
  const Case cases[] = {
      {"nothing kept", nullptr, false, false, ""},
      {"kept off", "off\n", false, true, ""},
      {"kept on", "on\n", false, false, ""},
      {"--mute over a kept on", "on\n", true, true, ""},
      {"a setting the game never wrote", "loud\x01\n", false, false, "neither \"on\" nor \"off\""},
      {"a folder where the setting should be", "/", false, false, "neither \"on\" nor \"off\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = dir.path / "data";
    fs::create_directory(data);
    if (c.kept && std::string(c.kept) == "/")
      fs::create_directory(data / "sound");
    else if (c.kept)
      std::ofstream(data / "sound", std::ios::binary) << c.kept;
    std::vector<std::string> args{"play",     "--keep-running", "--frames",   "3",
                                  "--window", "90x160",         "--data-dir", data.string()};
    if (c.mute) args.push_back("--mute");
    ASSERT_EQ(run(args, dir.path / "out.log", std::chrono::seconds(60), dir.path / "err.log"), 0)
        << readText(dir.path / "err.log");
    const std::string out = readText(dir.path / "out.log");
    EXPECT_EQ(out.find("sound off") != std::string::npos, c.startsOff) << out;
    const std::string err = readText(dir.path / "err.log");
    if (*c.warning) {
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("sound setting"), std::string::npos) << err;
    }
  }
}

TEST(WindowStart, WithoutADisplaySaysSoInOneLine) {
  TempDir dir;
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string keepW = wayland ? wayland : "";
  unsetenv("WAYLAND_DISPLAY");
  const int rc = run({"play", "--frames", "1", "--data-dir", dir.path.string()}, dir.path / "log");
  if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
  if (!keepW.empty()) setenv("WAYLAND_DISPLAY", keepW.c_str(), 1);
  EXPECT_EQ(rc, 1);
  const std::string log = readText(dir.path / "log");
  EXPECT_NE(log.find("lookback script"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
