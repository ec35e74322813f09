#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/input.h"
#include "engine/net/image_codec.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace lb {

class FrameScaler;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(PixelSize, PixelSize) = default;
};

// How frames reach the screen. A graphics card scales and shows them for next to nothing; without
// one, a graphics driver that draws on the processor costs far more (threads of its own, tens of
// megabytes of libraries) than copying the changed pixels into the window ourselves.
enum class Presenter {
  Automatic,    // the graphics card when one is found, else the window's own pixels
  Accelerated,  // an SDL renderer (the graphics card, or whatever SDL finds)
  Software,     // the window's own pixels, scaled and copied on the processor
};

struct SdlWindowOptions {
  std::string title = "lookback";
  // A window of exactly this many pixels (to check a layout at a given size); when unset the
  // window is sized from the screen.
  std::optional<PixelSize> forcedSize;
  Presenter presenter = Presenter::Automatic;
};

// A rectangle of window pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(PixelRect, PixelRect) = default;
};

// Where a picture of `content` pixels is shown in an `output` area: scaled to fit, keeping its
// aspect, centred, with black bars on the two sides it does not fill.
PixelRect letterbox(PixelSize content, PixelSize output);

// Seconds on a steady clock that also counts the time the machine slept.
double realSeconds();

// The game's window: shows the software-rendered canvas, turns mouse, touch and keys into
// the engine's Input, and paces frames.
class SdlWindow {
 public:
  // Opens a resizable portrait window (9:16, about three quarters of the screen's usable
  // height, centred) or one of the forced size. Null, with `error` set, when there is no
  // display or SDL cannot make a window or renderer.
  static std::unique_ptr<SdlWindow> open(const SdlWindowOptions& options, std::string* error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // The drawable size in pixels when the window opened (or the forced size): the size the
  // game fits its render resolution to.
  PixelSize displaySize() const { return displaySize_; }
  // The drawable size now (it changes when the window is resized or goes full screen).
  PixelSize outputSize() const;

  // Shows the frame scaled to fit the window, letterboxed with black bars. Any size will do;
  // an empty or malformed frame shows black.
  void present(const ImageRGBA& frame);
  // The same when only `changed` (frame pixels) differ from the frame presented last: only those
  // are uploaded, and with none the window is left as it is unless it was uncovered or resized
  // since (then it is shown again).
  void present(const ImageRGBA& frame, const std::vector<PixelRect>& changed);
  // Draws the last frame again and reads the window's pixels back (what the player sees).
  std::optional<ImageRGBA> readBack(std::string* error);

  // The way frames are shown, decided when the window opened (Accelerated or Software), and
  // why, in a few words for the log.
  Presenter presenter() const { return presenter_; }
  const std::string& presenterNote() const { return presenterNote_; }

  // The canvas: canvasW x canvasH units, origin at the centre, y up, shown in the letterboxed
  // area. Touch positions are reported in these units.
  void setCanvasMapping(float canvasW, float canvasH);
  // Window pixels (origin top left, y down) to canvas units.
  void pixelToCanvas(float px, float py, float* cx, float* cy) const;

  // Takes every pending SDL event: the left button, the primary finger and Space are the
  // touch; Escape and the system back key are the back key; F11 toggles full screen; M calls
  // onMuteKey; closing the window sets closeRequested(). When the window loses the focus or is
  // minimised, a touch still held is let go, as if the finger had left the screen.
  void pollEvents(Input& input);
  // Waits up to `ms` milliseconds for an event, then takes every pending one as pollEvents does.
  void waitEvents(Input& input, int ms);
  bool closeRequested() const { return closeRequested_; }
  // The player is elsewhere: the window lost the focus (after having had it) or is minimised or
  // hidden.
  bool away() const { return focusLost_ || minimised_; }
  std::function<void()> onMuteKey;

  // Sleeps until 1/targetFps seconds after the previous frame, then returns the seconds that
  // really passed since it, the machine's sleep included. A targetFps of 0 or less does not wait.
  double waitForNextFrame(double targetFps);
  // The next frame is measured from now (after a pause, whose time is not a frame's).
  void restartFrameClock();

  // SDL's id of the window (for events made up by a test).
  uint32_t windowId() const;

  bool isFullScreen() const;
  void toggleFullScreen();

 private:
  SdlWindow() = default;
  // Sets up the chosen way of showing frames; false when it cannot be had.
  bool openRenderer(std::string* error);
  bool openSurface(std::string* error);
  void presentAccelerated(const ImageRGBA& frame, const std::vector<PixelRect>& changed);
  void presentSurface(const ImageRGBA& frame, const std::vector<PixelRect>& changed);
  void handle(const SDL_Event& e, Input& input);
  void draw();
  // The drawable rectangle the canvas is shown in.
  PixelRect canvasRect() const;
  // Window coordinates (points) of mouse events to drawable pixels.
  void pointsToPixels(float x, float y, float* px, float* py) const;

  SDL_Window* window_ = nullptr;
  Presenter presenter_ = Presenter::Accelerated;
  std::string presenterNote_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // The size of the frame shown last (the texture's, or what the surface holds); empty: black.
  PixelSize textureSize_;
  // The software way: the window's pixels as SDL last handed them out, the scaler, and a 32-bit
  // picture to scale into when the window's pixels are of another kind.
  SDL_Surface* surface_ = nullptr;
  PixelSize surfaceSize_;
  SDL_Surface* staging_ = nullptr;
  std::unique_ptr<FrameScaler> scaler_;
  PixelSize displaySize_;
  float canvasW_ = 0, canvasH_ = 0;
  bool closeRequested_ = false;
  bool focusLost_ = false;
  bool minimised_ = false;
  // The window lost what it showed (uncovered, resized, a lost renderer): show it again.
  bool showAgain_ = true;
  // The texture lost its pixels (a reset renderer): upload the whole frame next time.
  bool textureStale_ = true;
  bool videoInitialised_ = false;
  // The finger that is the touch; others are ignored until it lifts. -1: none.
  int64_t primaryFinger_ = -1;
  double lastFrameSeconds_ = 0;  // realSeconds() at the previous frame
  uint64_t nextFrame_ = 0;
};

}  // namespace lb
