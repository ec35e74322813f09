#include "app/app_lib/window_play.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>

#include "app/app_lib/game_app.h"
#include "engine/core/world.h"
#include "engine/io/prefs/pref_store.h"

namespace lb {

namespace {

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

// The kept sound setting is one word, "on" or "off"; anything else is reported and the sound
// stays on.
bool readMuted(const std::filesystem::path& file, const std::function<void(std::string)>& warn) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return false;
  // Only the first bytes are read: the word is short, and the file may be anything.
  std::ifstream in(file, std::ios::binary);
  std::string text(16, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(in ? text.size()
                 : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text == "off") return true;
  if (text == "on") return false;
  warn("the sound setting in " + file.string() + " is neither \"on\" nor \"off\"; the sound is on");
  return false;
}

}  // namespace

WindowPlay::WindowPlay(SdlWindow& window, Mixer& mixer, WindowPlayOptions options)
    : window_(window), mixer_(mixer), options_(std::move(options)) {
  renderer_.setErrorReporter([](const std::string& e) { std::cerr << "lookback: " << e << "\n"; });
  const auto warn = [this](const std::string& line) {
    if (options_.warn) options_.warn(line);
  };
  mixer_.setMuted(options_.startMuted || readMuted(options_.soundSetting, warn));
  if (mixer_.muted()) std::cout << "sound off (M turns it on)" << std::endl;
  window_.onMuteKey = [this] { toggleMute(); };
}

void WindowPlay::toggleMute() {
  const bool muted = !mixer_.muted();
  mixer_.setMuted(muted);
  std::cout << (muted ? "sound off (M turns it on)" : "sound on") << std::endl;
  if (options_.soundSetting.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(options_.soundSetting.parent_path(), ec);
  std::ofstream out(options_.soundSetting, std::ios::binary | std::ios::trunc);
  if (!(out << (muted ? "off\n" : "on\n")) || !out.flush()) {
    if (options_.warn)
      options_.warn("cannot keep the sound setting in " + options_.soundSetting.string() +
                    "; it lasts until the game closes");
  }
}

void WindowPlay::show(World& w, bool progressKept) {
  // Only what changed is drawn and sent to the window; an unchanged frame costs neither.
  changed_.clear();
  // Saving works again: what the strip covered is drawn again.
  if (progressKept && !noticeBox_.empty()) {
    painter_.invalidate();
    noticeBox_ = {};
  }
  bool underNotice = noticeBox_.empty();
  for (const PixelBox& b : painter_.paint(w, renderer_)) {
    changed_.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    underNotice = underNotice || b.overlaps(noticeBox_);
  }
  // Progress that is not being kept is said in the window too, for as long as that lasts.
  if (!progressKept && underNotice) {
    noticeBox_ = drawNotice(
        renderer_, options_.chinese ? "本次进度无法保存（原因见终端）"
                                    : "Progress cannot be saved this time (see the terminal)");
    changed_.push_back({noticeBox_.x0, noticeBox_.y0, noticeBox_.x1 - noticeBox_.x0,
                        noticeBox_.y1 - noticeBox_.y0});
  }
  window_.present(renderer_.frame(), changed_);
  dt_ = window_.waitForNextFrame(w.targetFrameRate() > 0 ? w.targetFrameRate() : 30);
  ++frames_;
}

bool WindowPlay::step(GameApp& app) {
  World& w = app.world();
  const Vec2 canvas = w.canvasSize();
  window_.setCanvasMapping(canvas.x, canvas.y);
  if (paused())
    window_.waitEvents(w.input(), 100);
  else
    window_.pollEvents(w.input());
  if (window_.closeRequested() || w.quitRequested()) return false;
  if (window_.away() && !options_.keepRunning) {
    if (!paused()) {
      pausedSince_ = realSeconds();
      mixer_.setPaused(true);
      // The player may not come back (a laptop's battery runs out while it sleeps).
      if (w.hasPrefStore()) w.prefs().commit();
    }
    // Nothing new to show; an uncovered window is shown again.
    window_.present(renderer_.frame(), {});
    return true;
  }
  if (paused()) {
    // The time away reaches the clock (what runs on real time catches up), not the game.
    w.passRealTime(static_cast<int64_t>((realSeconds() - pausedSince_) * 1e6));
    pausedSince_ = -1;
    mixer_.setPaused(false);
    window_.restartFrameClock();
  }
  w.runFrame(dt_);
  show(w, app.progressKept());
  return !w.quitRequested();
}

}  // namespace lb
