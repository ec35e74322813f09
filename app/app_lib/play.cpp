#include "app/app_lib/play.h"
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <variant>

#include "app/app_lib/game_app.h"
#include "app/app_lib/script_parse.h"
#include "app/app_lib/script_runner.h"
#include "engine/backend/sdl/sdl_audio.h"
#include "engine/backend/sdl/sdl_window.h"
#include "engine/core/clock.h"
#include "engine/media/audio/audio.h"
#include "engine/media/audio/mixer.h"
#include "engine/net/image_codec.h"
#include "engine/render/renderer.h"
#include "engine/ui/frame_painter.h"
#include "engine/ui/ui.h"
#include "game/startup/game_settings.h"

namespace lb {

namespace {

// Sounds of the world go to the sound card's mixer.
class MixerSink : public AudioSink {
 public:
  explicit MixerSink(Mixer& mixer) : mixer_(mixer) {}
  void play(int channel, std::shared_ptr<const PcmClip> clip, bool loop, float volume) override {
    mixer_.play(channel, std::move(clip), loop, volume);
  }
  void oneShot(int channel, std::shared_ptr<const PcmClip> clip, float volume) override {
    mixer_.oneShot(channel, std::move(clip), volume);
  }
  void stop(int channel) override { mixer_.stop(channel); }

 private:
  Mixer& mixer_;
};

bool parseSize(const std::string& text, int* w, int* h) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string first = text.substr(0, x), second = text.substr(x + 1);
  char* end = nullptr;
  const long a = std::strtol(first.c_str(), &end, 10);
  if (first.empty() || *end) return false;
  const long b = std::strtol(second.c_str(), &end, 10);
  if (second.empty() || *end || a <= 0 || b <= 0 || a > 16384 || b > 16384) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

// A strip across the bottom of the frame saying that progress is not kept. It is opaque, so it
// can be drawn again over itself whenever the painter has redrawn what lies under it.
PixelBox drawNotice(SoftwareRenderer& renderer, const std::string& text) {
  const int w = renderer.frame().width, h = renderer.frame().height;
  const int strip = std::max(28, h / 18);
  const Affine fromBottom{1, 0, 0, -1, 0, static_cast<float>(h)};  // local y grows upwards
  ImageDraw back;
  back.toPixels = fromBottom;
  back.x1 = static_cast<float>(w);
  back.y1 = static_cast<float>(strip);
  back.color = {0.18f, 0.11f, 0.08f, 1};
  renderer.draw(back);
  TextDraw line;
  line.utf8 = text;
  line.size = std::min(static_cast<float>(strip) * 0.42f, static_cast<float>(w) / 30.0f);
  line.color = {1.0f, 0.86f, 0.55f, 1};
  line.toPixels = fromBottom;
  line.x0 = 8;
  line.x1 = static_cast<float>(w - 8);
  line.y1 = static_cast<float>(strip);
  renderer.draw(line);
  return {0, h - strip, w, h};
}

bool systemLanguageIsChinese() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::string(v).rfind("zh", 0) == 0;
  }
  return false;
}

}  // namespace

int playCommand(const std::vector<std::string>& args, std::ostream& errors) {
  AppOptions options;
  options.world.deterministic = false;
  options.world.chinese = systemLanguageIsChinese();
  options.world.dataDir = defaultDataDir();
  options.world.resourceDir = defaultResourceDir();
  options.promoServer = GameSettings::buildPromoServer();
  int forcedW = 0, forcedH = 0;
  SdlWindowOptions windowOptions;
  bool dataDirGiven = false;
  long maxFrames = -1;     // --frames N: quit after N frames (for checks under a virtual display)
  std::string windowShot;  // --window-shot FILE: what the window shows at the end, as a PNG
  std::string scriptFile;  // --script FILE: a scenario script plays the game in the window
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--lang" && hasValue) {
      const std::string v = args[++i];
      if (v != "zh" && v != "en") {
        errors << "lookback: --lang takes zh or en\n";
        return 2;
      }
      options.world.chinese = v == "zh";
    } else if (a == "--data-dir" && hasValue) {
      options.world.dataDir = args[++i];
      dataDirGiven = true;
    } else if (a == "--display" && hasValue) {
      if (!parseSize(args[++i], &forcedW, &forcedH)) {
        errors << "lookback: --display takes WxH, for example 1080x1920\n";
        return 2;
      }
    } else if (a == "--window" && hasValue) {
      int w = 0, h = 0;
      if (!parseSize(args[++i], &w, &h)) {
        errors << "lookback: --window takes WxH in pixels, for example 455x810\n";
        return 2;
      }
      windowOptions.forcedSize = PixelSize{w, h};
    } else if (a == "--renderer" && hasValue) {
      const std::string v = args[++i];
      if (v == "auto") {
        windowOptions.presenter = Presenter::Automatic;
      } else if (v == "accelerated") {
        windowOptions.presenter = Presenter::Accelerated;
      } else if (v == "software") {
        windowOptions.presenter = Presenter::Software;
      } else {
        errors << "lookback: --renderer takes auto, accelerated or software\n";
        return 2;
      }
    } else if (a == "--promo-server" && hasValue) {
      options.promoServer = args[++i];
    } else if (a == "--frames" && hasValue) {
      maxFrames = std::strtol(args[++i].c_str(), nullptr, 10);
    } else if (a == "--window-shot" && hasValue) {
      windowShot = args[++i];
    } else if (a == "--script" && hasValue) {
      scriptFile = args[++i];
    } else if (a == "--resources" && hasValue) {
      options.world.resourceDir = args[++i];
    } else {
      errors << "lookback: unknown or incomplete option '" << a << "' (see lookback --help)\n";
      return 2;
    }
  }
  options.world.artDir = options.world.resourceDir / "art";

  // A script that cannot be read stops before any window opens.
  std::optional<script::Script> played;
  if (!scriptFile.empty()) {
    std::ifstream in(scriptFile, std::ios::binary);
    if (!in) {
      errors << "lookback: " << scriptFile << ": cannot be read\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = script::parse(text.str());
    if (auto* e = std::get_if<script::ParseError>(&parsed)) {
      errors << scriptFile << ":" << e->line << ": " << e->message << "\n";
      return 2;
    }
    played = std::move(std::get<script::Script>(parsed));
  }

  std::string error;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    errors << "lookback: no display to open a window on; to run the game headless use `lookback "
              "script FILE`\n";
    return 1;
  }
  auto window = SdlWindow::open(windowOptions, &error);
  if (!window) {
    errors << "lookback: cannot open a window (" << error
           << "); to run the game headless use `lookback script FILE`\n";
    return 1;
  }
  std::cout << "window: frames shown through "
            << (window->presenter() == Presenter::Software ? "the window's own pixels"
                                                           : "an SDL renderer")
            << " (" << window->presenterNote() << ")" << std::endl;
  options.world.displayWidth = forcedW > 0 ? forcedW : window->displaySize().width;
  options.world.displayHeight = forcedH > 0 ? forcedH : window->displaySize().height;
  options.world.clockStartMicros = LocalClock::localNowMicros();
  options.world.seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());

  Mixer mixer;
  auto audio = SdlAudio::open(mixer, &error);
  if (!audio) std::cerr << "lookback: no sound (" << error << "); playing silent\n";
  MixerSink sink(mixer);

  SoftwareRenderer renderer;
  renderer.setErrorReporter([](const std::string& e) { std::cerr << "lookback: " << e << "\n"; });
  FramePainter painter;
  std::vector<PixelRect> changed;
  const std::string notice = options.world.chinese
                                 ? "本次进度无法保存（原因见终端）"
                                 : "Progress cannot be saved this time (see the terminal)";
  PixelBox noticeBox;
  double dt = 1.0 / 30.0;
  long frames = 0;
  // Only what changed is drawn and sent to the window; an unchanged frame costs neither.
  const auto show = [&](World& w, bool progressKept) {
    changed.clear();
    // Saving works again: what the strip covered is drawn again.
    if (progressKept && !noticeBox.empty()) {
      painter.invalidate();
      noticeBox = {};
    }
    bool underNotice = noticeBox.empty();
    for (const PixelBox& b : painter.paint(w, renderer)) {
      changed.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
      underNotice = underNotice || b.overlaps(noticeBox);
    }
    // Progress that is not being kept is said in the window too, for as long as that lasts.
    if (!progressKept && underNotice) {
      noticeBox = drawNotice(renderer, notice);
      changed.push_back(
          {noticeBox.x0, noticeBox.y0, noticeBox.x1 - noticeBox.x0, noticeBox.y1 - noticeBox.y0});
    }
    window->present(renderer.frame(), changed);
    dt = window->waitForNextFrame(w.targetFrameRate() > 0 ? w.targetFrameRate() : 30);
    ++frames;
  };

  int status = 0;
  if (played) {
    // The script plays: its input commands are the player's; the window shows every frame at the
    // game's pace and closing it ends the script. Without --data-dir a scripted run keeps away
    // from the player's saved progress (a fresh temporary folder).
    ScriptOptions so;
    so.errors = &errors;
    so.promoServer = options.promoServer;
    so.resourceDir = options.world.resourceDir;
    if (dataDirGiven) so.dataDir = options.world.dataDir;
    so.displayWidth = options.world.displayWidth;
    so.displayHeight = options.world.displayHeight;
    so.onWorldCreated = [&](World& w) {
      if (audio) w.setAudioSink(&sink);
    };
    World* lastWorld = nullptr;
    so.afterFrame = [&](World& w) {
      const Vec2 canvas = w.canvasSize();
      window->setCanvasMapping(canvas.x, canvas.y);
      Input ignored;  // the script is the only player
      window->pollEvents(ignored);
      // A restart makes a new world: its first frame is drawn whole.
      if (&w != lastWorld) painter.invalidate();
      lastWorld = &w;
      show(w, true);  // a scripted run's progress is the script's own
    };
    so.stopRequested = [&] {
      return window->closeRequested() || (maxFrames >= 0 && frames >= maxFrames);
    };
    status = runScript(*played, so);
  } else {
    GameApp app(options, nullptr);
    // Store problems are said on standard error, one line each, as they happen.
    app.onStoreWarning = [&errors](const std::string& line) {
      errors << "lookback: " << line << "\n";
    };
    app.onWorldCreated = [&](World& w) {
      w.setLogEcho([](const std::string& line) { std::cout << line << std::endl; });
      if (audio) w.setAudioSink(&sink);
    };
    app.boot();
    while (!window->closeRequested() && !app.world().quitRequested() &&
           (maxFrames < 0 || frames < maxFrames)) {
      World& w = app.world();
      const Vec2 canvas = w.canvasSize();
      window->setCanvasMapping(canvas.x, canvas.y);
      window->pollEvents(w.input());
      if (window->closeRequested()) break;
      w.runFrame(dt);
      show(w, app.progressKept());
    }
    app.close();
  }
  if (!windowShot.empty()) {
    auto shot = window->readBack(&error);
    const auto png = shot ? encodePng(*shot) : std::vector<uint8_t>{};
    std::ofstream out(windowShot, std::ios::binary);
    if (png.empty() || !out.write(reinterpret_cast<const char*>(png.data()),
                                  static_cast<std::streamsize>(png.size()))) {
      errors << "lookback: cannot write the window picture to " << windowShot << "\n";
      status = 1;
    }
  }
  mixer.stopAll();
  return status;
}

}  // namespace lb
