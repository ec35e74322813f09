// The game in a web page. The page either plays (the canvas, the touch, the sound, progress in
// the browser's storage) or runs a scenario script headless and hands back its trace, exactly
// as `lookback script` writes it.

#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/app_lib/game_app.h"
#include "app/app_lib/script_runner.h"
#include "engine/backend/web/page/web_page.h"
#include "engine/core/clock.h"
#include "engine/media/audio/audio.h"
#include "engine/media/audio/mixer.h"
#include "engine/render/renderer.h"
#include "engine/ui/frame_painter.h"
#include "game/startup/game_settings.h"

namespace {

constexpr const char* kResources = "/resources";
constexpr const char* kDataDir = "/lookback";

std::string gTrace;
std::string gErrors;

class MixerSink : public lb::AudioSink {
 public:
  explicit MixerSink(lb::Mixer& mixer) : mixer_(mixer) {}
  void play(int channel, std::shared_ptr<const lb::PcmClip> clip, bool loop,
            float volume) override {
    mixer_.play(channel, std::move(clip), loop, volume);
  }
  void oneShot(int channel, std::shared_ptr<const lb::PcmClip> clip, float volume) override {
    mixer_.oneShot(channel, std::move(clip), volume);
  }
  void stop(int channel) override { mixer_.stop(channel); }

 private:
  lb::Mixer& mixer_;
};

// Everything the playing page keeps for as long as it is open.
struct Playing {
  lb::Mixer mixer{44100};
  MixerSink sink{mixer};
  std::unique_ptr<lb::web::WebAudio> audio;
  lb::SoftwareRenderer renderer;
  lb::FramePainter painter;
  std::unique_ptr<lb::GameApp> app;
  lb::World* lastWorld = nullptr;
  bool progressKept = true;  // what the page was last told
};
Playing* gPlaying = nullptr;

// clang-format off
EM_JS(void, lbGameClosed, (), {
  if (Module.onGameClosed) Module.onGameClosed();
});
// clang-format on

// clang-format off
EM_JS(void, lbProgressKept, (int kept), {
  if (Module.onProgressKept) Module.onProgressKept(!!kept);
});
// clang-format on

// The page says below the game whenever changes are not being kept (the browser's storage is
// full or refuses them), and stops saying it once they are.
void tellProgressKept(Playing& p) {
  const bool kept = p.app->progressKept();
  if (kept == p.progressKept) return;
  p.progressKept = kept;
  lbProgressKept(kept ? 1 : 0);
}

// The game's frames on the browser's animation frames until the player quits from the menu:
// the game then closes as on the desktop (its progress committed) and the page offers to start
// it again.
void startFrames(Playing& p) {
  lb::web::runOnAnimationFrames(30, [&p](double dt) {
    lb::World& w = p.app->world();
    const lb::Vec2 canvas = w.canvasSize();
    lb::web::setInputTarget(&w.input(), canvas.x, canvas.y);
    w.runFrame(dt);
    tellProgressKept(p);
    if (&w != p.lastWorld) p.painter.invalidate();
    p.lastWorld = &w;
    if (!p.painter.paint(w, p.renderer).empty()) lb::web::present(p.renderer.frame());
    if (w.quitRequested()) {
      lb::web::setInputTarget(nullptr, 0, 0);
      p.app->close();
      p.lastWorld = nullptr;
      p.mixer.stopAll();
      lbGameClosed();
      return false;
    }
    return true;
  });
}

}  // namespace

extern "C" {

// Runs a script given as text; its trace is then read with lb_trace() and what went wrong for
// the person running it with lb_errors(). Returns what `lookback script` exits with.
EMSCRIPTEN_KEEPALIVE int lb_run_script(const char* text) {
  const std::string file = "/tmp/page-script.txt";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::ostringstream trace, errors;
  lb::ScriptOptions options;
  options.trace = &trace;
  options.errors = &errors;
  options.resourceDir = kResources;
  const int status = lb::runScriptFile(file, options);
  gTrace = trace.str();
  gErrors = errors.str();
  std::remove(file.c_str());
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* lb_trace() {
  return gTrace.c_str();
}
EMSCRIPTEN_KEEPALIVE int lb_trace_size() {
  return static_cast<int>(gTrace.size());
}
EMSCRIPTEN_KEEPALIVE const char* lb_errors() {
  return gErrors.c_str();
}

// Starts the game on the page's canvas, or starts it again after the player quit.
EMSCRIPTEN_KEEPALIVE void lb_play() {
  if (gPlaying) {
    if (!gPlaying->app->booted()) {
      gPlaying->app->boot();
      startFrames(*gPlaying);
    }
    return;
  }
  gPlaying = new Playing();
  Playing& p = *gPlaying;
  lb::AppOptions options;
  options.world.deterministic = false;
  options.world.chinese = lb::web::browserLanguageChinese();
  options.world.dataDir = kDataDir;
  options.world.resourceDir = kResources;
  options.world.artDir = std::filesystem::path(kResources) / "art";
  options.promoServer = GameSettings::buildPromoServer();
  lb::web::displaySize(&options.world.displayWidth, &options.world.displayHeight);
  options.world.clockStartMicros = lb::LocalClock::localNowMicros();
  options.world.seed = static_cast<uint64_t>(emscripten_get_now() * 1000.0);
  p.renderer.setErrorReporter([](const std::string& e) { std::cerr << "lookback: " << e << "\n"; });
  p.audio = std::make_unique<lb::web::WebAudio>(p.mixer);
  p.app = std::make_unique<lb::GameApp>(options, nullptr);
  p.app->onStoreWarning = [](const std::string& line) {
    std::cerr << "lookback: " << line << "\n";
  };
  p.app->onWorldCreated = [&p](lb::World& w) {
    w.setLogEcho([](const std::string& line) { std::cout << line << std::endl; });
    w.setAudioSink(&p.sink);
  };
  p.app->boot();
  startFrames(p);
}

// All sound off (1) or on (0), as the page's sound toggle and its M key say.
EMSCRIPTEN_KEEPALIVE void lb_set_muted(int muted) {
  if (gPlaying) gPlaying->mixer.setMuted(muted != 0);
}

}  // extern "C"

int main() {
  // The page's script says what to do (lb_play or lb_run_script) once the runtime is ready.
  return 0;
}
