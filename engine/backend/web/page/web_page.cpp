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
  std::function<bool()> held;
  std::function<void(double)> away;
  double interval = 1000.0 / 30.0;
  double last = -1;
  double awaySince = -1;  // when the last frame before a pause ran
};

// The frame goes to a picture of its own size, which is drawn into the canvas fitted and
// centred: the canvas's pixels are its shown size times the device pixel ratio, so nothing is
// stretched whatever shape the page takes. Module.lookbackView is where the frame is shown, in
// the canvas's CSS pixels (the page maps touches through it).
// clang-format off
EM_JS(void, lbPresent, (const uint8_t* pixels, int width, int height), {
  var canvas = Module.canvas;
  if (!canvas) return;
  var frame = Module.lookbackFrame;
  if (!frame || frame.width != width || frame.height != height) {
    frame = Module.lookbackFrame = document.createElement("canvas");
    frame.width = width;
    frame.height = height;
    Module.lookbackImage = frame.getContext("2d").createImageData(width, height);
  }
  Module.lookbackImage.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
  frame.getContext("2d").putImageData(Module.lookbackImage, 0, 0);
  if (!Module.lookbackShow) {
    Module.lookbackShow = function() {
      var f = Module.lookbackFrame, c = Module.canvas;
      if (!f || !c) return;
      var ratio = window.devicePixelRatio || 1;
      var cw = c.clientWidth || f.width, ch = c.clientHeight || f.height;
      var bw = Math.max(1, Math.round(cw * ratio)), bh = Math.max(1, Math.round(ch * ratio));
      if (c.width != bw || c.height != bh) {
        c.width = bw;
        c.height = bh;
      }
      var scale = Math.min(bw / f.width, bh / f.height);
      var w = Math.round(f.width * scale), h = Math.round(f.height * scale);
      var x = Math.floor((bw - w) / 2), y = Math.floor((bh - h) / 2);
      var ctx = c.getContext("2d");
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, bw, bh);
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(f, x, y, w, h);
      Module.lookbackView = {x : x / ratio, y : y / ratio, width : w / ratio, height : h / ratio};
    };
    window.addEventListener("resize", Module.lookbackShow);
  }
  Module.lookbackShow();
  if (!Module.lookbackFirstFrame) {
    Module.lookbackFirstFrame = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame(Module.lookbackFirstFrame);
  }
});
// clang-format on

// 1 while the page is hidden, 2 once when it has been shown again since the last call (the
// browser runs no animation frames meanwhile, so the loop learns of the time away here), else 0.
// clang-format off
EM_JS(int, lbPageState, (), {
  if (!Module.lookbackWatchesVisibility) {
    Module.lookbackWatchesVisibility = true;
    document.addEventListener("visibilitychange", function() {
      if (document.hidden) Module.lookbackWasHidden = true;
    });
  }
  if (document.hidden) return 1;
  if (Module.lookbackWasHidden) {
    Module.lookbackWasHidden = false;
    return 2;
  }
  return 0;
});
// clang-format on

// clang-format off
EM_JS(void, lbShowWaiting, (int waiting), {
  if (Module.onWaiting) Module.onWaiting(waiting != 0);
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
// A finger allows sound only as it lets go (a press of a mouse or a key at once), so the context
// is made on the first press and started again at each press or release until it plays.
// clang-format off
EM_JS(void, lbAudioArm, (int rate), {
  var kinds = [ "pointerdown", "pointerup", "touchend", "keydown" ];
  var playing = function() {
    kinds.forEach(function(k) { window.removeEventListener(k, start, true); });
  };
  var start = function() {
    var made = Module.lookbackAudio;
    if (made) {
      if (!document.hidden && made.state != "running") made.resume().then(function() {
        if (made.state == "running") playing();
      });
      return;
    }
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
      Module.lookbackAudio = ctx;
      if (!document.hidden) ctx.resume().then(function() {
        if (ctx.state == "running") playing();
      });
    } catch (e) {
      console.log("lookback: no sound (" + e + ")");
    }
  };
  kinds.forEach(function(k) { window.addEventListener(k, start, true); });
  // A hidden page is silent; its sound goes on where it was when the page is shown again.
  document.addEventListener("visibilitychange", function() {
    var ctx = Module.lookbackAudio;
    if (!ctx) return;
    if (document.hidden) ctx.suspend(); else ctx.resume();
  });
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
  const int page = lbPageState();
  // The time away is not the game's, but it is the clock's: it is handed on whole when frames
  // run again, so rules on real time (the lives' countdown) count it.
  const auto pauseFrom = [&] {
    if (loop->awaySince < 0) loop->awaySince = loop->last >= 0 ? loop->last : now;
    loop->last = -1;
  };
  if (page == 1 || (loop->held && loop->held())) {
    pauseFrom();
    return EM_TRUE;
  }
  if (page == 2) pauseFrom();
  if (loop->awaySince >= 0) {
    const double away = now - loop->awaySince - loop->interval;
    loop->awaySince = -1;
    if (away > 0 && loop->away) loop->away(away / 1000.0);
  }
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

void runOnAnimationFrames(int fps, std::function<bool(double)> frame, std::function<bool()> held,
                          std::function<void(double)> away) {
  auto* loop = new Loop{
      std::move(frame), std::move(held), std::move(away), 1000.0 / (fps > 0 ? fps : 30), -1, -1};
  emscripten_request_animation_frame_loop(onAnimationFrame, loop);
}

void showWaiting(bool waiting) {
  lbShowWaiting(waiting ? 1 : 0);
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
