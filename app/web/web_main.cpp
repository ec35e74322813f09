// The game in a web page. The page either plays (the canvas, the touch, the sound, progress in
// the browser's storage) or runs a scenario script headless and hands back its trace, exactly
// as `lookback script` writes it.

#include <emscripten.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/app_lib/game_app.h"
#include "app/app_lib/script_runner.h"
#include "engine/backend/web/page/web_page.h"
#include "engine/core/clock.h"
#include "engine/io/prefs/pref_store.h"
#include "engine/media/audio/audio.h"
#include "engine/media/audio/mixer.h"
#include "engine/render/arriving_files.h"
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
  // Files a frame wanted that are still on their way: no frame runs until they are here.
  std::vector<std::string> waitingFor;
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

// clang-format off
EM_JS(void, lbWantFile, (const char* path), {
  if (Module.onWantFile) Module.onWantFile(UTF8ToString(path));
});
// clang-format on

// Tells the page which files the game waits for, so that their packs are fetched first.
void wantFiles(const std::vector<std::string>& files) {
  for (const auto& f : files) lbWantFile(f.c_str());
}

// The files the page fetches after its first frame (packs.json among the resources, written
// with them): each is awaited, a picture with its size, until the page has written it.
void expectPacks() {
  std::ifstream in(std::string(kResources) + "/packs.json", std::ios::binary);
  if (!in) return;
  const auto packs = nlohmann::json::parse(in, nullptr, false);
  if (!packs.is_object() || !packs.contains("packs") || !packs["packs"].is_array()) {
    std::cerr << "lookback: the list of packs cannot be read; the page has only what it has\n";
    return;
  }
  for (const auto& pack : packs["packs"]) {
    if (!pack.is_object() || !pack.contains("files") || !pack["files"].is_array()) continue;
    for (const auto& f : pack["files"]) {
      if (!f.is_object() || !f.value("path", nlohmann::json()).is_string()) continue;
      const std::string path = f["path"].get<std::string>();
      if (path.find("..") != std::string::npos || path.empty() || path.front() == '/') continue;
      const auto number = [&f](const char* key) {
        const auto it = f.find(key);
        return it != f.end() && it->is_number_integer() ? it->get<int>() : 0;
      };
      const lb::ArrivingFiles::Picture size{number("width"), number("height")};
      lb::ArrivingFiles::instance().expect(std::filesystem::path(kResources) / path, size);
    }
  }
}

bool stillWaiting(Playing& p) {
  if (p.waitingFor.empty()) return false;
  for (const auto& file : p.waitingFor)
    if (lb::ArrivingFiles::instance().awaited(file)) return true;
  // Everything is here: the frame that waited is drawn again whole, and play goes on.
  p.waitingFor.clear();
  p.painter.invalidate();
  lb::web::showWaiting(false);
  return false;
}

// The game's frames on the browser's animation frames until the player quits from the menu:
// the game then closes as on the desktop (its progress committed) and the page offers to start
// it again. A frame that needs files still on their way is not shown: the game waits, with the
// page's loading sign over the last frame shown, until they are here.
void startFrames(Playing& p) {
  lb::web::runOnAnimationFrames(
      30,
      [&p](double dt) {
        lb::World& w = p.app->world();
        const lb::Vec2 canvas = w.canvasSize();
        lb::web::setInputTarget(&w.input(), canvas.x, canvas.y);
        w.runFrame(dt);
        tellProgressKept(p);
        if (&w != p.lastWorld) p.painter.invalidate();
        p.lastWorld = &w;
        const bool drawn = !p.painter.paint(w, p.renderer).empty();
        p.waitingFor = lb::ArrivingFiles::instance().takeWanted();
        if (!p.waitingFor.empty()) {
          wantFiles(p.waitingFor);
          lb::web::showWaiting(true);
        } else if (drawn) {
          lb::web::present(p.renderer.frame());
        }
        if (w.quitRequested()) {
          lb::web::setInputTarget(nullptr, 0, 0);
          p.app->close();
          p.lastWorld = nullptr;
          p.mixer.stopAll();
          lbGameClosed();
          return false;
        }
        return true;
      },
      [&p] { return stillWaiting(p); },
      [&p](double seconds) { p.app->world().passRealTime(static_cast<int64_t>(seconds * 1e6)); });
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
  expectPacks();
  p.app->boot();
  startFrames(p);
}

// All sound off (1) or on (0), as the page's sound toggle and its M key say.
EMSCRIPTEN_KEEPALIVE void lb_set_muted(int muted) {
  if (gPlaying) gPlaying->mixer.setMuted(muted != 0);
}

// The page has written `path` (a file of a pack fetched after the first frame).
EMSCRIPTEN_KEEPALIVE void lb_arrived(const char* path) {
  lb::ArrivingFiles::instance().arrived(path);
}

// Commits the store's pending changes: the page calls it when it is hidden or being closed,
// the last moment it surely runs.
EMSCRIPTEN_KEEPALIVE void lb_commit() {
  if (!gPlaying || !gPlaying->app->booted()) return;
  lb::World& w = gPlaying->app->world();
  if (w.hasPrefStore()) w.prefs().commit();
}

// The running game's frame count and game time in seconds (what the page's tests watch).
EMSCRIPTEN_KEEPALIVE double lb_game_time() {
  return gPlaying && gPlaying->app->booted() ? gPlaying->app->world().time() : -1;
}
EMSCRIPTEN_KEEPALIVE double lb_frame_count() {
  return gPlaying && gPlaying->app->booted()
             ? static_cast<double>(gPlaying->app->world().frameCount())
             : -1;
}

}  // extern "C"

int main() {
  // The page's script says what to do (lb_play or lb_run_script) once the runtime is ready.
  return 0;
}
