#pragma once

// The web page as a backend: frames on the page's canvas, the browser's animation frames as
// the frame loop, pointer and touch as the touch, Escape and the back gesture as the back key,
// and Web Audio pulling from the mixer once the first touch has allowed sound.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/input.h"
#include "engine/media/audio/audio_out.h"
#include "engine/media/audio/mixer.h"
#include "engine/net/image_codec.h"

namespace lb::web {

// Shows a whole frame on the canvas. The canvas keeps its shown size times the device pixel
// ratio, and the frame is drawn into it fitted whole, its shape kept, with bars on the sides
// it does not fill (a resize or a rotation draws the last frame again the same way).
void present(const ImageRGBA& frame);

// Calls `frame` on the browser's animation frames, at most `fps` times a second, with the
// seconds since its previous call; stops when it returns false. While the page is hidden, or
// while `held` says so, no frame runs, and the first one after counts one frame's time, not
// the time away; `away` is told the seconds of that time away before that frame runs.
void runOnAnimationFrames(int fps, std::function<bool(double dt)> frame,
                          std::function<bool()> held = nullptr,
                          std::function<void(double seconds)> away = nullptr);

// The small sign the page shows while the game waits for files still on their way.
void showWaiting(bool waiting);

// Where the pointer and the back key go: the input of the running world, whose canvas is
// `canvasW` x `canvasH` units (the frame fills the canvas element).
void setInputTarget(Input* input, float canvasW, float canvasH);

// The size of the canvas element in device pixels, and the browser's language.
void displaySize(int* width, int* height);
bool browserLanguageChinese();

// Web Audio over the mixer. It starts silent: browsers allow sound only after a touch, so the
// audio context is made on the first one.
class WebAudio : public AudioOut {
 public:
  explicit WebAudio(Mixer& mixer);
  ~WebAudio() override;
  int sampleRate() const override;
  const std::string& driver() const override { return driver_; }

 private:
  std::string driver_ = "web audio";
};

}  // namespace lb::web
