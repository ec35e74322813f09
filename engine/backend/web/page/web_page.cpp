#include "engine/backend/web/page/web_page.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <vector>

namespace lb::web {

namespace {

Input* gInput = nullptr;
float gCanvasW = 0, gCanvasH = 0;
Mixer* gMixer = nullptr;
std::vector<float> gMixBuffer;

struct Loop {
  std::function<bool(double)> frame;
  double interval = 1000.0 / 30.0;
  double last = -1;
};

// clang-format off
EM_JS(void, lbPresent, (const uint8_t* pixels, int width, int height), {
  var canvas = Module.canvas;
  if (!canvas) return;
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
    Module.lookbackImage = null;
  }
  var ctx = Module.lookbackContext || (Module.lookbackContext = canvas.getContext("2d"));
  if (!Module.lookbackImage) Module.lookbackImage = ctx.createImageData(width, height);
  Module.lookbackImage.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
  ctx.putImageData(Module.lookbackImage, 0, 0);
  if (!Module.lookbackFirstFrame) {
    Module.lookbackFirstFrame = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame(Module.lookbackFirstFrame);
  }
});
// clang-format on

// clang-format off
EM_JS(int, lbDisplayWidth, (), {
  var c = Module.canvas;
  var r = window.devicePixelRatio || 1;
  return Math.round((c && c.clientWidth ? c.clientWidth : window.innerWidth) * r);
});
// clang-format on
// clang-format off
EM_JS(int, lbDisplayHeight, (), {
  var c = Module.canvas;
  var r = window.devicePixelRatio || 1;
  return Math.round((c && c.clientHeight ? c.clientHeight : window.innerHeight) * r);
});
// clang-format on
// clang-format off
EM_JS(int, lbLanguageChinese, (), {
  var l = (navigator.language || "").toLowerCase();
  return l.indexOf("zh") == 0 ? 1 : 0;
});
// clang-format on

// Sound starts on the first touch: an audio context whose processor pulls stereo from the mixer.
// clang-format off
EM_JS(void, lbAudioArm, (int rate), {
  var start = function() {
    window.removeEventListener("pointerdown", start, true);
    window.removeEventListener("keydown", start, true);
    try {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      var ctx = new Ctx({sampleRate : rate});
      var node = ctx.createScriptProcessor(2048, 0, 2);
      node.onaudioprocess = function(e) {
        var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        var n = left.length;
        var p = Module._lb_audio_pull(n) >> 2;
        if (!p) {
          left.fill(0);
          right.fill(0);
          return;
        }
        for (var i = 0; i < n; i++) {
          left[i] = HEAPF32[p + 2 * i];
          right[i] = HEAPF32[p + 2 * i + 1];
        }
      };
      node.connect(ctx.destination);
      ctx.resume();
      Module.lookbackAudio = ctx;
    } catch (e) {
      console.log("lookback: no sound (" + e + ")");
    }
  };
  window.addEventListener("pointerdown", start, true);
  window.addEventListener("keydown", start, true);
});
// clang-format on

// clang-format off
EM_JS(void, lbAudioStop, (), {
  if (Module.lookbackAudio) {
    Module.lookbackAudio.close();
    Module.lookbackAudio = null;
  }
});
// clang-format on

EM_BOOL onAnimationFrame(double now, void* user) {
  auto* loop = static_cast<Loop*>(user);
  if (loop->last < 0) loop->last = now - loop->interval;
  // A frame is due once its interval has passed (less a little, as animation frames of a 60 Hz
  // screen fall on both sides of 33.3 ms); a tab that slept runs one frame, not a burst.
  if (now - loop->last < loop->interval - 2.0) return EM_TRUE;
  // The real time since the last frame: the engine limits what one frame advances the game.
  const double dt = (now - loop->last) / 1000.0;
  loop->last = now - std::min(now - loop->last - loop->interval, loop->interval);
  if (loop->last > now) loop->last = now;
  if (!loop->frame(dt)) {
    delete loop;
    return EM_FALSE;
  }
  return EM_TRUE;
}

}  // namespace

void present(const ImageRGBA& frame) {
  if (frame.width <= 0 || frame.height <= 0) return;
  lbPresent(frame.pixels.data(), frame.width, frame.height);
}

void runOnAnimationFrames(int fps, std::function<bool(double)> frame) {
  auto* loop = new Loop{std::move(frame), 1000.0 / (fps > 0 ? fps : 30), -1};
  emscripten_request_animation_frame_loop(onAnimationFrame, loop);
}

void setInputTarget(Input* input, float canvasW, float canvasH) {
  gInput = input;
  gCanvasW = canvasW;
  gCanvasH = canvasH;
}

void displaySize(int* width, int* height) {
  *width = lbDisplayWidth();
  *height = lbDisplayHeight();
}

bool browserLanguageChinese() {
  return lbLanguageChinese() != 0;
}

WebAudio::WebAudio(Mixer& mixer) {
  gMixer = &mixer;
  lbAudioArm(mixer.outputRate());
}

WebAudio::~WebAudio() {
  lbAudioStop();
  gMixer = nullptr;
}

int WebAudio::sampleRate() const {
  return gMixer ? gMixer->outputRate() : 0;
}

}  // namespace lb::web

// Called from the page's script.
extern "C" {

// The pointer at (u, v) of the canvas (0..1 from the top left); kind 0 moves, 1 presses,
// 2 lets go.
EMSCRIPTEN_KEEPALIVE void lb_pointer(float u, float v, int kind) {
  using namespace lb::web;
  if (!gInput) return;
  gInput->x = (u - 0.5f) * gCanvasW;
  gInput->y = (0.5f - v) * gCanvasH;
  if (kind == 1) gInput->pushTouch(true);
  if (kind == 2) gInput->pushTouch(false);
}

EMSCRIPTEN_KEEPALIVE void lb_back() {
  if (lb::web::gInput) lb::web::gInput->pushBack();
}

EMSCRIPTEN_KEEPALIVE float* lb_audio_pull(int frames) {
  using namespace lb::web;
  if (!gMixer || frames <= 0 || frames > 16384) return nullptr;
  gMixBuffer.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  gMixer->mix(gMixBuffer.data(), frames);
  return gMixBuffer.data();
}

}  // extern "C"
