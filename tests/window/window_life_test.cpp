// The game in a real window (under the virtual display CI provides) as a desktop application:
// while the player is elsewhere nothing of the game moves, and a stopped process does not let the
// game leap ahead when it goes on. The window, the app and the play loop are those of `lookback
// play`, run here in the test's own process so that the world can be looked at between frames.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/app_lib/game_app.h"
#include "app/app_lib/window_play.h"
#include "engine/backend/sdl/sdl_window.h"
#include "engine/core/clock.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/media/audio/mixer.h"
#include "game/levels/ui_fight_bad_waiter.h"
#include "game/menu/ui_start.h"
#include "game/startup/prefabs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

// Under the leak checker: the display and sound libraries keep process-wide caches that SDL never
// frees.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\n";
}

namespace {

using lb::test::TempDir;

// What a guard level shows that time would change: the king's remaining life, where the visitor
// is, the lives, and game time itself.
struct Moment {
  float life = 0;
  float visitorX = 0;
  int lives = 0;
  double time = 0;
  int64_t clock = 0;
};

class Session {
 public:
  explicit Session(lb::WindowPlayOptions options = {}) {
    lb::SdlWindowOptions wo;
    wo.forcedSize = lb::PixelSize{180, 320};
    wo.presenter = lb::Presenter::Software;
    std::string error;
    window = lb::SdlWindow::open(wo, &error);
    if (!window) {
      ADD_FAILURE() << error;
      return;
    }
    lb::AppOptions a;
    a.world.deterministic = false;
    a.world.dataDir = dir.path / "data";
    a.world.resourceDir = lb::defaultResourceDir();
    a.world.artDir = a.world.resourceDir / "art";
    a.world.clockStartMicros = lb::LocalClock::localNowMicros();
    a.world.displayWidth = 180;
    a.world.displayHeight = 320;
    app = std::make_unique<lb::GameApp>(a, nullptr);
    play = std::make_unique<lb::WindowPlay>(*window, mixer, options);
    app->boot();
  }
  ~Session() {
    if (app) app->close();
  }
  lb::World& world() { return app->world(); }
  // Plays until `done` holds, for at most `seconds`.
  void playUntil(const std::function<bool()>& done, double seconds) {
    const double end = lb::realSeconds() + seconds;
    while (!done() && lb::realSeconds() < end) ASSERT_TRUE(play->step(*app)) << "the game ended";
  }
  // Plays in real time for `seconds`, looking at every turn.
  void playFor(double seconds, const std::function<void()>& eachTurn = {}) {
    const double end = lb::realSeconds() + seconds;
    while (lb::realSeconds() < end) {
      ASSERT_TRUE(play->step(*app)) << "the game ended";
      if (eachTurn) eachTurn();
    }
  }
  // The menu as a player starts a run from it, then the bad waiter's level in place of the
  // hero's own, as far as the visitor walking in.
  void enterGuardLevel() {
    playFor(0.5);
    lb::Object* menu = world().find("/Canvas/UIStart");
    ASSERT_NE(menu, nullptr);
    menu->get<UIStart>()->ClickStart();
    playFor(0.2);
    if (lb::Object* hero = world().find("/Canvas/UIFight")) world().destroy(hero);
    world().prefs().setFloat("SurplusLife", 70);
    Prefabs::LoadUI("UIFight_BadWaiter");
    playFor(1.0);
    ASSERT_NE(level(), nullptr);
  }
  UIFight_BadWaiter* level() {
    lb::Object* o = world().find("/Canvas/UIFight_BadWaiter");
    return o ? o->get<UIFight_BadWaiter>() : nullptr;
  }
  Moment now() {
    Moment m;
    m.life = world().prefs().getFloat("SurplusLife");
    if (UIFight_BadWaiter* l = level(); l && l->killerAll)
      m.visitorX = l->killerAll->localPosition().x;
    m.lives = world().prefs().getInt("HeartNum");
    m.time = world().time();
    m.clock = world().clock().nowMicros();
    return m;
  }

  TempDir dir;
  std::unique_ptr<lb::SdlWindow> window;
  lb::Mixer mixer;
  std::unique_ptr<lb::GameApp> app;
  std::unique_ptr<lb::WindowPlay> play;
};

// These tests move the keyboard focus about, which would reach every other window of a shared
// display (other tests' games among them): they run on a virtual display of their own.
class WindowLife : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY") || access("/usr/bin/Xvfb", X_OK) != 0) return;
    shared_ = std::getenv("DISPLAY");
    for (int attempt = 0; attempt < 20 && server_ <= 0; ++attempt) {
      const int n = 300 + static_cast<int>((getpid() * 7 + attempt * 131) % 600);
      char name[16], socket[48];
      std::snprintf(name, sizeof name, ":%d", n);
      std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", n);
      if (access(socket, F_OK) == 0) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/usr/bin/Xvfb", "Xvfb", name, "-screen", "0", "640x480x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (access(socket, F_OK) == 0) {
          server_ = pid;
          setenv("DISPLAY", name, 1);
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;  // the number was taken after all
        usleep(20 * 1000);
      }
      if (server_ <= 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = 0;
      setenv("DISPLAY", shared_.c_str(), 1);
    }
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CI runs this under Xvfb)";
  }
  static inline pid_t server_ = 0;
  static inline std::string shared_;
};

// Hands the keyboard focus to a window; SDL tells the game of the change a little later.
void focus(SDL_Window* w) {
  SDL_RaiseWindow(w);
  SDL_SetWindowInputFocus(w);
}

// Tells the game's window it was minimised or brought back, as a window manager would.
void windowEvent(lb::SdlWindow& w, SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = w.windowId();
  e.window.event = static_cast<Uint8>(what);
  SDL_PushEvent(&e);
}

// The player holds the touch, then leaves the window for a while and comes back: the level is
// where it was (life, visitor, lives, game time, give or take the one frame that runs as the
// window comes back), the sound held still meanwhile, the clock counted the time away, and the
// touch was let go. The focus really goes to another window of the virtual display; being
// minimised needs a window manager, which tells the game as below.
TEST_F(WindowLife, LeavingTheWindowPausesTheGuardLevelAndLetsGoOfTheTouch) {
  struct Way {
    const char* name;
    double seconds;
    std::function<void(lb::SdlWindow&, SDL_Window*&other)> leave, back;
  };
  const Way ways[] = {
      {"the focus goes to another window", 5.0,
       [](lb::SdlWindow&, SDL_Window*& other) {
         other = SDL_CreateWindow("elsewhere", 0, 0, 120, 120, SDL_WINDOW_SHOWN);
         focus(other);
       },
       [](lb::SdlWindow& w, SDL_Window*&) { focus(SDL_GetWindowFromID(w.windowId())); }},
      {"the window is minimised", 1.0,
       [](lb::SdlWindow& w, SDL_Window*&) { windowEvent(w, SDL_WINDOWEVENT_MINIMIZED); },
       [](lb::SdlWindow& w, SDL_Window*&) { windowEvent(w, SDL_WINDOWEVENT_RESTORED); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Session s;
    ASSERT_TRUE(s.window);
    SDL_Window* game = SDL_GetWindowFromID(s.window->windowId());
    ASSERT_NE(game, nullptr);
    focus(game);
    s.enterGuardLevel();
    ASSERT_FALSE(s.play->paused()) << "the game window has the focus";

    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = s.window->windowId();
    down.button.button = SDL_BUTTON_LEFT;
    down.button.state = SDL_PRESSED;
    down.button.x = 90;
    down.button.y = 250;
    SDL_PushEvent(&down);
    s.playFor(0.2);
    ASSERT_TRUE(s.world().input().touchIsDown());

    SDL_Window* other = nullptr;
    way.leave(*s.window, other);
    s.playUntil([&] { return s.play->paused(); }, 1.0);
    EXPECT_TRUE(s.play->paused()) << "the game did not pause when the player left";
    const Moment before = s.now();
    EXPECT_TRUE(s.mixer.paused());
    s.playFor(way.seconds);
    way.back(*s.window, other);
    s.playUntil([&] { return !s.play->paused(); }, 2.0);
    if (other) SDL_DestroyWindow(other);
    ASSERT_FALSE(s.play->paused()) << "the game did not go on when the player came back";
    const Moment after = s.now();
    EXPECT_FALSE(s.mixer.paused());
    EXPECT_NE(s.level(), nullptr) << "the level ended while the player was away";

    EXPECT_LT(after.time - before.time, 0.1);
    EXPECT_NEAR(after.life, before.life, 0.52 * 0.1);
    EXPECT_NEAR(after.visitorX, before.visitorX, 260 * 0.1);
    EXPECT_EQ(after.lives, before.lives);
    EXPECT_GT(static_cast<double>(after.clock - before.clock) / 1e6, way.seconds - 0.5)
        << "the time away did not reach the clock";
    EXPECT_FALSE(s.world().input().touchIsDown()) << "the touch held as the player left is held";
  }
}

// For recordings and checks the game can play on without the focus, as it always did.
TEST_F(WindowLife, KeepRunningPlaysOnWithoutTheFocus) {
  lb::WindowPlayOptions o;
  o.keepRunning = true;
  Session s(o);
  ASSERT_TRUE(s.window);
  focus(SDL_GetWindowFromID(s.window->windowId()));
  s.playFor(0.5);
  SDL_Window* other = SDL_CreateWindow("elsewhere", 0, 0, 120, 120, SDL_WINDOW_SHOWN);
  ASSERT_NE(other, nullptr);
  focus(other);
  s.playFor(0.5);
  const double before = s.world().time();
  s.playFor(1.0);
  SDL_DestroyWindow(other);
  EXPECT_TRUE(s.window->away()) << "the focus did not go";
  EXPECT_FALSE(s.play->paused());
  EXPECT_GT(s.world().time() - before, 0.8);
}

// Stopped for ten seconds and continued, the game goes on from where it was: the frame after the
// stop advances game time by no more than a quarter of a second, while the clock counts the stop.
TEST_F(WindowLife, AStoppedProcessLosesAtMostAQuarterSecondOfGameTime) {
  Session s;
  ASSERT_TRUE(s.window);
  s.enterGuardLevel();
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(300 * 1000);
    kill(parent, SIGSTOP);
    sleep(10);
    kill(parent, SIGCONT);
    _exit(0);
  }
  Moment last = s.now(), beforeStop, afterStop;
  bool exited = false;
  const double end = lb::realSeconds() + 20;
  while (lb::realSeconds() < end && !(exited && afterStop.time > 0)) {
    ASSERT_TRUE(s.play->step(*s.app));
    const Moment m = s.now();
    if (m.clock - last.clock > 5'000'000 && afterStop.time == 0) {
      beforeStop = last;
      afterStop = m;
    }
    last = m;
    int status = 0;
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
  }
  ASSERT_TRUE(exited);
  ASSERT_GT(afterStop.time, 0) << "no frame saw the stop";
  EXPECT_GT(static_cast<double>(afterStop.clock - beforeStop.clock) / 1e6, 9.5);
  EXPECT_LE(afterStop.time - beforeStop.time, 0.25 + 1e-6);
  EXPECT_LE(beforeStop.life - afterStop.life, 0.52f * 0.25f + 1e-3f);
  EXPECT_EQ(afterStop.lives, beforeStop.lives);
}

// M turns all sound off and on again; the choice is kept for the next run, which starts as it
// was left, and `--mute` (startMuted) starts with the sound off whatever was kept.
TEST_F(WindowLife, TheMuteKeyTurnsSoundOffAndOnAndIsKeptForTheNextRun) {
  TempDir keep;
  const auto file = keep.path / "sound";
  lb::WindowPlayOptions o;
  o.soundSetting = file;
  const auto pressM = [](lb::SdlWindow& w) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = w.windowId();
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_m;
    key.key.keysym.scancode = SDL_SCANCODE_M;
    SDL_PushEvent(&key);
  };
  {
    Session s(o);
    ASSERT_TRUE(s.window);
    EXPECT_FALSE(s.mixer.muted()) << "sound is on at first";
    pressM(*s.window);
    s.playFor(0.1);
    EXPECT_TRUE(s.mixer.muted());
    EXPECT_EQ(lb::test::readText(file), "off\n");
  }
  {
    Session s(o);
    ASSERT_TRUE(s.window);
    EXPECT_TRUE(s.mixer.muted()) << "the next run starts as the last one left the sound";
    pressM(*s.window);
    s.playFor(0.1);
    EXPECT_FALSE(s.mixer.muted());
    EXPECT_EQ(lb::test::readText(file), "on\n");
  }
  o.startMuted = true;
  Session s(o);
  ASSERT_TRUE(s.window);
  EXPECT_TRUE(s.mixer.muted()) << "--mute starts with the sound off";
}

}  // namespace
