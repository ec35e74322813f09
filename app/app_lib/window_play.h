#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/backend/sdl/sdl_window.h"
#include "engine/media/audio/mixer.h"
#include "engine/render/renderer.h"
#include "engine/ui/frame_painter.h"

namespace lb {

class GameApp;
class World;

struct WindowPlayOptions {
  // Play on while the window is away (recordings, checks under a virtual display).
  bool keepRunning = false;
  // Start with the sound off, whatever was kept.
  bool startMuted = false;
  // Where the sound's on or off is kept across runs; empty: not kept.
  std::filesystem::path soundSetting;
  // Chinese texts for what the window itself says.
  bool chinese = false;
  // Told of a sound setting that cannot be read or kept, one line each.
  std::function<void(const std::string&)> warn;
};

// The game played in a window as a desktop application: frames at the game's pace, only what
// changed drawn; while the player is elsewhere (the window lost the focus or is minimised) game
// time stands still and the sound pauses, and the game goes on exactly where it was when the
// window is back; M turns all sound off and on.
class WindowPlay {
 public:
  WindowPlay(SdlWindow& window, Mixer& mixer, WindowPlayOptions options);
  WindowPlay(const WindowPlay&) = delete;
  WindowPlay& operator=(const WindowPlay&) = delete;

  // One turn of free play: the window's events, then a frame of the app's world, or while the
  // window is away a short wait instead. False once the game should end (the window closed, the
  // game quit).
  bool step(GameApp& app);
  // Draws the world's frame in the window, with a note when progress is not kept, and waits
  // until the next frame is due.
  void show(World& world, bool progressKept);
  // The next frame is drawn whole (a new world).
  void invalidate() { painter_.invalidate(); }

  bool paused() const { return pausedSince_ >= 0; }
  bool muted() const { return mixer_.muted(); }
  void toggleMute();
  long frames() const { return frames_; }

 private:
  SdlWindow& window_;
  Mixer& mixer_;
  WindowPlayOptions options_;
  SoftwareRenderer renderer_;
  FramePainter painter_;
  std::vector<PixelRect> changed_;
  PixelBox noticeBox_;
  double dt_ = 1.0 / 30.0;
  double pausedSince_ = -1;  // realSeconds() when the pause began; -1: playing
  long frames_ = 0;
};

}  // namespace lb
