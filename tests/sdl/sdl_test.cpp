#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/sdl/sdl_audio.h"
#include "engine/backend/sdl/sdl_window.h"
#include "engine/core/input.h"
#include "engine/media/audio/mixer.h"

// Under the leak checker: libdbus keeps process-wide caches that SDL never frees.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace lb {
namespace {

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(Rgb, Rgb) = default;
};

std::ostream& operator<<(std::ostream& os, Rgb c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// A frame whose left half is red and right half blue, with alpha 0 to show that alpha is
// ignored (the canvas is opaque).
ImageRGBA halves(int w, int h) {
  ImageRGBA img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      const Rgb c = x < w / 2 ? kRed : kBlue;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 0;
    }
  return img;
}

Rgb at(const ImageRGBA& img, int x, int y) {
  const uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(Letterbox, FitsKeepsAspectAndCentres) {
  struct Case {
    PixelSize content, output;
    PixelRect expected;
  };
  const Case cases[] = {
      {{90, 160}, {300, 400}, {37, 0, 225, 400}},   // bars left and right
      {{160, 90}, {300, 400}, {0, 115, 300, 169}},  // bars top and bottom
      {{45, 80}, {450, 800}, {0, 0, 450, 800}},     // same shape, scaled up
      {{720, 1280}, {405, 720}, {0, 0, 405, 720}},  // scaled down
      {{0, 10}, {300, 400}, {0, 0, 300, 400}},      // nothing to fit
  };
  for (const Case& c : cases) {
    const PixelRect r = letterbox(c.content, c.output);
    EXPECT_EQ(r, c.expected) << c.content.width << "x" << c.content.height << " in "
                             << c.output.width << "x" << c.output.height << ": got " << r.x << ","
                             << r.y << " " << r.width << "x" << r.height;
  }
}

// Bad backends must give an error, never a crash; this needs no display.
TEST(SdlOpen, UnusableDriversGiveClearErrors) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "no_such_video_driver", SDL_HINT_OVERRIDE);
  std::string error;
  EXPECT_EQ(SdlWindow::open({}, &error), nullptr);
  EXPECT_NE(error.find("cannot open a window"), std::string::npos) << error;
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);

  SdlWindowOptions tiny;
  tiny.forcedSize = PixelSize{0, 100};
  error.clear();
  EXPECT_EQ(SdlWindow::open(tiny, &error), nullptr);
  EXPECT_NE(error.find("not usable"), std::string::npos) << error;

  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "no_such_audio_driver", SDL_HINT_OVERRIDE);
  Mixer mixer;
  error.clear();
  EXPECT_EQ(SdlAudio::open(mixer, &error), nullptr);
  EXPECT_NE(error.find("no audio"), std::string::npos) << error;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

// The dummy driver runs a device thread like a real card, so the callback path is exercised
// on any machine.
TEST(SdlAudioDevice, DummyDeviceDrainsTheMixer) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  Mixer mixer(22050);
  std::string error;
  {
    const std::unique_ptr<SdlAudio> audio = SdlAudio::open(mixer, &error);
    ASSERT_NE(audio, nullptr) << error;
    EXPECT_EQ(audio->driver(), "dummy");
    EXPECT_EQ(audio->sampleRate(), 22050);
    EXPECT_GT(audio->bufferFrames(), 0);
    EXPECT_LE(audio->bufferFrames(), 2048);

    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = 22050;
    clip->samples.assign(2205, 0.25f);  // 0.1 s
    mixer.oneShot(0, clip, 1.0f);
    mixer.play(1, clip, true, 1.0f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mixer.activeVoices() > 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mixer.activeVoices(), 1) << "the device thread never finished the one-shot";
  }
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window cannot be tested here";
    softwareOnly();
  }
  // A read back of what was drawn must work on any machine: the software renderer, drawing
  // straight into the X window with no GL driver behind it, needs nothing but an X server. The
  // last window to close shuts SDL down, which forgets hints, so each window sets them again.
  static void softwareOnly() {
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  void TearDown() override {
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }

  std::unique_ptr<SdlWindow> openForced(int w, int h, Presenter presenter = Presenter::Automatic) {
    SdlWindowOptions options;
    options.title = "sdl_test";
    options.forcedSize = PixelSize{w, h};
    options.presenter = presenter;
    softwareOnly();
    std::string error;
    std::unique_ptr<SdlWindow> window = SdlWindow::open(options, &error);
    EXPECT_NE(window, nullptr) << error;
    return window;
  }

  static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static SDL_Event mouse(bool down, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event finger(bool down, float x, float y, SDL_FingerID id = 7) {
    SDL_Event e{};
    e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
  }
  static SDL_Event key(bool down, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
  }
  // Runs `frames` input frames and counts the taps (presses) and back keys seen.
  static void countFrames(SdlWindow& window, Input& input, int frames, int* taps, int* backs) {
    *taps = *backs = 0;
    for (int i = 0; i < frames; ++i) {
      window.pollEvents(input);
      input.beginFrame();
      *taps += input.touchWentDown();
      *backs += input.backWentDown();
    }
  }
};

TEST_F(SdlWindowTest, DefaultWindowIsPortraitAndSizedFromTheScreen) {
  std::string error;
  const std::unique_ptr<SdlWindow> window = SdlWindow::open({}, &error);
  ASSERT_NE(window, nullptr) << error;
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  const PixelSize size = window->displaySize();
  EXPECT_NEAR(size.height, usable.h * 0.75, 2) << "three quarters of the usable height";
  EXPECT_NEAR(static_cast<double>(size.width) / size.height, 9.0 / 16.0, 0.01);
  EXPECT_EQ(window->outputSize(), size);
  EXPECT_FALSE(window->closeRequested());
}

// Both ways of showing frames: the window's own pixels, and an SDL renderer (SDL's own software
// one here, so that it reads back on any machine).
class SdlPresentTest : public SdlWindowTest, public ::testing::WithParamInterface<Presenter> {};

TEST_P(SdlPresentTest, PresentScalesTheFrameIntoALetterbox) {
  struct Case {
    int frameW, frameH;
  };
  const std::unique_ptr<SdlWindow> window = openForced(300, 400, GetParam());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->presenter(), GetParam());
  ASSERT_EQ(window->displaySize(), (PixelSize{300, 400}));
  for (const Case c : {Case{90, 160}, Case{160, 90}, Case{30, 40}, Case{600, 800}}) {
    SCOPED_TRACE(std::to_string(c.frameW) + "x" + std::to_string(c.frameH));
    window->present(halves(c.frameW, c.frameH));
    std::string error;
    const std::optional<ImageRGBA> shot = window->readBack(&error);
    ASSERT_TRUE(shot) << error;
    ASSERT_EQ(shot->width, 300);
    ASSERT_EQ(shot->height, 400);
    const PixelRect r = letterbox({c.frameW, c.frameH}, {300, 400});
    // Smooth scaling blends the two colours over about one frame pixel at the middle.
    const int blend = std::max(2, r.width / c.frameW);
    // Every pixel is black outside the picture; inside it the red half is left of the
    // middle and the blue half right of it (one pixel of smoothing allowed at the edges).
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const Rgb got = at(*shot, x, y);
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        const bool nearEdge = std::abs(x - r.x) <= 1 || std::abs(x - (r.x + r.width)) <= 1 ||
                              std::abs(y - r.y) <= 1 || std::abs(y - (r.y + r.height)) <= 1 ||
                              std::abs(x - (r.x + r.width / 2)) <= blend;
        if (nearEdge) continue;
        const Rgb want = !inside ? kBlack : x < r.x + r.width / 2 ? kRed : kBlue;
        ASSERT_EQ(got, want) << "pixel " << x << "," << y;
      }
    }
  }

  // A malformed frame shows black rather than reading past its pixels.
  ImageRGBA broken = halves(90, 160);
  broken.pixels.resize(100);
  window->present(broken);
  const std::optional<ImageRGBA> shot = window->readBack(nullptr);
  ASSERT_TRUE(shot);
  EXPECT_EQ(at(*shot, 150, 200), kBlack);
}

// Showing only the changed rectangles of a frame leaves the window as showing the whole frame
// does: scaled up, scaled down and at its own size, with rectangles at the edges and corners.
TEST_P(SdlPresentTest, ChangedRectanglesShowWhatTheWholeFrameShows) {
  struct Case {
    int frameW, frameH, windowW, windowH;
  };
  for (const Case c : {Case{90, 160, 300, 400}, Case{160, 160, 120, 90}, Case{64, 48, 64, 48}}) {
    SCOPED_TRACE(std::to_string(c.frameW) + "x" + std::to_string(c.frameH) + " in " +
                 std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
    const std::unique_ptr<SdlWindow> window = openForced(c.windowW, c.windowH, GetParam());
    ASSERT_NE(window, nullptr);
    ImageRGBA frame = halves(c.frameW, c.frameH);
    window->present(frame);
    std::vector<PixelRect> changed{{0, 0, 5, 7},
                                   {c.frameW - 9, c.frameH / 3, 9, 11},
                                   {c.frameW / 2 - 3, c.frameH - 4, 6, 4},
                                   {c.frameW / 4, c.frameH / 4, 1, 1}};
    for (const PixelRect& r : changed) {
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * c.frameW + x) * 4];
          p[0] = static_cast<uint8_t>(40 + 3 * x);
          p[1] = static_cast<uint8_t>(200 - y);
          p[2] = 90;
        }
    }
    window->present(frame, changed);
    std::string error;
    const auto a = window->readBack(&error);
    ASSERT_TRUE(a) << error;
    // The same frame shown whole, over what the rectangles left.
    window->present(frame);
    const auto b = window->readBack(&error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int differing = 0;
    for (std::size_t i = 0; i < a->pixels.size(); i += 4)
      for (int k = 0; k < 3; ++k) differing += a->pixels[i + k] != b->pixels[i + k];
    EXPECT_EQ(differing, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Presenters, SdlPresentTest,
                         ::testing::Values(Presenter::Software, Presenter::Accelerated),
                         [](const auto& info) {
                           return info.param == Presenter::Software ? "WindowPixels"
                                                                    : "SdlRenderer";
                         });

// Without a graphics card the window chooses its own pixels, and says why.
TEST_F(SdlWindowTest, AutomaticChoiceTakesTheWindowPixelsWithoutAGraphicsCard) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0)
      GTEST_SKIP() << "this machine has a graphics card (" << e.path() << ")";
  const std::unique_ptr<SdlWindow> window = openForced(90, 160);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->presenter(), Presenter::Software);
  EXPECT_NE(window->presenterNote().find("no graphics card"), std::string::npos)
      << window->presenterNote();
}

TEST_F(SdlWindowTest, MouseFingerAndKeysBecomeTouchesAndBackKeys) {
  const std::unique_ptr<SdlWindow> window = openForced(300, 400);
  ASSERT_NE(window, nullptr);
  window->setCanvasMapping(720, 1280);
  window->present(halves(90, 160));  // shown at x 37..261, the full height
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  Input input;
  int taps = 0, backs = 0;
  // One window pixel is 720/225 canvas units here; the centre of a 300 px window lies
  // between two pixels.
  const float tolerance = 1.5f * 720.0f / 225.0f;

  // Canvas units of a window pixel (its centre) for a 225 x 400 picture at x 37.
  auto canvasX = [](float px) { return ((px - 37) / 225 - 0.5f) * 720; };
  auto canvasY = [](float py) { return (0.5f - py / 400) * 1280; };

  push(mouse(true, 150, 200));
  window->pollEvents(input);
  input.beginFrame();
  EXPECT_TRUE(input.touchWentDown());
  EXPECT_NEAR(input.x, 0.0f, tolerance);
  EXPECT_NEAR(input.y, 0.0f, tolerance);
  push(mouse(false, 150, 200));
  window->pollEvents(input);
  input.beginFrame();
  EXPECT_TRUE(input.touchWentUp());

  struct Where {
    int x, y;
  };
  // The corners of the picture are the corners of the canvas (+-360, +-640); a bar lies
  // outside it.
  for (const Where w : {Where{37, 0}, Where{261, 399}, Where{0, 200}}) {
    push(mouse(true, w.x, w.y));
    push(mouse(false, w.x, w.y));
    window->pollEvents(input);
    EXPECT_NEAR(input.x, canvasX(w.x + 0.5f), 0.01f) << w.x << "," << w.y;
    EXPECT_NEAR(input.y, canvasY(w.y + 0.5f), 0.01f) << w.x << "," << w.y;
    countFrames(*window, input, 3, &taps, &backs);
    EXPECT_EQ(taps, 1);
  }
  EXPECT_NEAR(canvasX(37), -360, 0.01f);
  EXPECT_NEAR(canvasX(262), 360, 0.01f);
  EXPECT_NEAR(canvasY(400), -640, 0.01f);

  // A finger and the mouse events SDL makes from it are one tap, not two; a second finger
  // while the first is down is ignored.
  push(finger(true, 0.75f, 0.25f));
  push(finger(true, 0.1f, 0.1f, 8));
  push(finger(false, 0.1f, 0.1f, 8));
  push(finger(false, 0.75f, 0.25f));
  push(mouse(true, 225, 100, SDL_TOUCH_MOUSEID));
  push(mouse(false, 225, 100, SDL_TOUCH_MOUSEID));
  countFrames(*window, input, 6, &taps, &backs);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(backs, 0);
  EXPECT_NEAR(input.x, canvasX(0.75f * 300), 0.01f);
  EXPECT_NEAR(input.y, canvasY(0.25f * 400), 0.01f);

  // Space is the touch; Escape and the system back key are the back key; repeats count once.
  push(key(true, SDLK_SPACE));
  SDL_Event repeat = key(true, SDLK_SPACE);
  repeat.key.repeat = 1;
  push(repeat);
  window->pollEvents(input);
  input.beginFrame();
  EXPECT_TRUE(input.touchWentDown());
  push(key(false, SDLK_SPACE));
  window->pollEvents(input);
  input.beginFrame();
  EXPECT_TRUE(input.touchWentUp());

  for (const SDL_Keycode back : {SDLK_ESCAPE, SDLK_AC_BACK}) {
    push(key(true, back));
    push(key(false, back));
    countFrames(*window, input, 2, &taps, &backs);
    EXPECT_EQ(backs, 1) << SDL_GetKeyName(back);
    EXPECT_EQ(taps, 0);
  }
  push(key(true, SDLK_a));
  countFrames(*window, input, 2, &taps, &backs);
  EXPECT_EQ(backs + taps, 0) << "other keys do nothing";

  EXPECT_FALSE(window->closeRequested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  window->pollEvents(input);
  EXPECT_TRUE(window->closeRequested());
}

TEST_F(SdlWindowTest, WaitForNextFrameKeepsTheRateBySleeping) {
  const std::unique_ptr<SdlWindow> window = openForced(90, 160);
  ASSERT_NE(window, nullptr);
  window->waitForNextFrame(30);
  const std::clock_t cpu0 = std::clock();
  const auto wall0 = std::chrono::steady_clock::now();
  double total = 0, longest = 0;
  const int frames = 15;
  for (int i = 0; i < frames; ++i) {
    const double dt = window->waitForNextFrame(30);
    total += dt;
    longest = std::max(longest, dt);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  EXPECT_NEAR(total / frames, 1.0 / 30, 0.004);
  EXPECT_NEAR(wall, frames / 30.0, 0.05);
  // Sleeping, not spinning: the process is idle for most of the time.
  EXPECT_LT(cpu, wall * 0.25) << "cpu " << cpu << " s over " << wall << " s";

  // A slow frame is reported as it was, and the next one is not rushed.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_GE(window->waitForNextFrame(30), 0.15);
  EXPECT_GE(window->waitForNextFrame(30), 1.0 / 30 - 0.002);
}

}  // namespace
}  // namespace lb
