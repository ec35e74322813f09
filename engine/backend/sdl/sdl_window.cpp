#include "engine/backend/sdl/sdl_window.h"

#include <SDL.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/backend/sdl/frame_scaler.h"

namespace lb {

namespace {

// Whether the machine has a graphics card we may use: a render node of the kernel's graphics
// layer that opens. Cheap, and loads no graphics driver.
bool graphicsCardFound() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

// The name of the OpenGL driver behind `renderer` when it draws on the processor; empty for a
// graphics card (or a renderer that is not OpenGL).
std::string softwareDriverName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return {};
  if (info.flags & SDL_RENDERER_SOFTWARE) return info.name;
  if (std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const unsigned char* (*)(unsigned int);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return {};
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (!name) return {};
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR", "swrast"})
    if (std::strstr(name, soft)) return name;
  return {};
}

// The largest frame we upload; beyond this a texture would fail on most renderers anyway.
constexpr int kMaxFrameSide = 16384;

// A window used when the screen cannot tell its usable size.
constexpr int kFallbackWidth = 405;
constexpr int kFallbackHeight = 720;

PixelRect fit(double contentW, double contentH, PixelSize output) {
  if (contentW <= 0 || contentH <= 0 || output.width <= 0 || output.height <= 0)
    return {0, 0, std::max(output.width, 0), std::max(output.height, 0)};
  const double scale = std::min(output.width / contentW, output.height / contentH);
  const int w = std::clamp(static_cast<int>(std::lround(contentW * scale)), 1, output.width);
  const int h = std::clamp(static_cast<int>(std::lround(contentH * scale)), 1, output.height);
  return {(output.width - w) / 2, (output.height - h) / 2, w, h};
}

bool validFrame(const ImageRGBA& f) {
  return f.width > 0 && f.height > 0 && f.width <= kMaxFrameSide && f.height <= kMaxFrameSide &&
         f.pixels.size() == static_cast<std::size_t>(f.width) * f.height * 4;
}

}  // namespace

PixelRect letterbox(PixelSize content, PixelSize output) {
  return fit(content.width, content.height, output);
}

double realSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::unique_ptr<SdlWindow> SdlWindow::open(const SdlWindowOptions& options, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  if (options.forcedSize &&
      (options.forcedSize->width <= 0 || options.forcedSize->height <= 0 ||
       options.forcedSize->width > kMaxFrameSide || options.forcedSize->height > kMaxFrameSide))
    return fail("window size " + std::to_string(options.forcedSize->width) + "x" +
                std::to_string(options.forcedSize->height) + " is not usable");

  // Touch screens make SDL invent mouse events from fingers (and the other way round); the
  // window reads both itself, so one tap must come in only once.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // The canvas is scaled to the window; smooth scaling keeps thin lines and text readable.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  std::unique_ptr<SdlWindow> w(new SdlWindow());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(std::string("cannot open a window (no display?): ") + SDL_GetError());
  w->videoInitialised_ = true;

  int width = kFallbackWidth, height = kFallbackHeight;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (options.forcedSize) {
    width = options.forcedSize->width;
    height = options.forcedSize->height;
  } else {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      height = usable.h * 3 / 4;
      width = height * 9 / 16;
      // A screen narrower than the portrait window (a phone on its side) limits the width.
      if (width > usable.w * 9 / 10) {
        width = usable.w * 9 / 10;
        height = width * 16 / 9;
      }
      x = usable.x + (usable.w - width) / 2;
      y = usable.y + (usable.h - height) / 2;
    }
  }

  w->window_ = SDL_CreateWindow(options.title.c_str(), x, y, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) return fail(std::string("cannot create the window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(w->window_, 90, 160);

  w->scaler_ = std::make_unique<FrameScaler>();
  Presenter want = options.presenter;
  if (want == Presenter::Automatic) {
    want = graphicsCardFound() ? Presenter::Accelerated : Presenter::Software;
    if (want == Presenter::Software) w->presenterNote_ = "no graphics card found";
  }
  std::string why;
  if (want == Presenter::Software && !w->openSurface(&why)) {
    w->presenterNote_ += std::string(w->presenterNote_.empty() ? "" : ", but ") +
                         "the window's pixels cannot be had (" + why + ")";
    want = Presenter::Accelerated;
  }
  if (want == Presenter::Accelerated) {
    if (!w->openRenderer(error)) return nullptr;
    // A graphics card was found but the driver draws on the processor after all (a virtual
    // display, a card without its driver): the window's own pixels are cheaper.
    const std::string soft = softwareDriverName(w->renderer_);
    if (options.presenter == Presenter::Automatic && !soft.empty()) {
      SDL_DestroyRenderer(w->renderer_);
      w->renderer_ = nullptr;
      if (w->openSurface(&why)) {
        w->presenterNote_ = "the graphics driver (" + soft + ") draws on the processor";
      } else if (!w->openRenderer(error)) {
        return nullptr;
      }
    }
  }
  if (w->presenter_ == Presenter::Software && w->presenterNote_.empty())
    w->presenterNote_ = "as asked";
  if (w->presenter_ == Presenter::Accelerated && w->presenterNote_.empty()) {
    SDL_RendererInfo info;
    w->presenterNote_ = SDL_GetRendererInfo(w->renderer_, &info) == 0 && info.name
                            ? std::string("SDL renderer ") + info.name
                            : std::string("SDL renderer");
  }

  w->displaySize_ = options.forcedSize ? *options.forcedSize : w->outputSize();
  w->nextFrame_ = SDL_GetPerformanceCounter();
  w->lastFrameSeconds_ = realSeconds();
  // The window starts black.
  w->present(ImageRGBA{});
  return w;
}

bool SdlWindow::openRenderer(std::string* error) {
  // Frames are paced by sleeping, so the renderer must not also wait for the screen.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    if (error) *error = std::string("cannot create a renderer: ") + SDL_GetError();
    return false;
  }
  presenter_ = Presenter::Accelerated;
  showAgain_ = true;
  return true;
}

bool SdlWindow::openSurface(std::string* error) {
  // Without this SDL would give the window's pixels a renderer of its own behind the scenes,
  // which is the graphics driver again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) {
    if (error) *error = SDL_GetError();
    return false;
  }
  surface_ = s;
  presenter_ = Presenter::Software;
  showAgain_ = true;
  return true;
}

SdlWindow::~SdlWindow() {
  if (staging_) SDL_FreeSurface(staging_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last SDL piece to close shuts SDL down, so nothing it started (D-Bus, loaded
  // drivers) outlives the game's use of it.
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

PixelSize SdlWindow::outputSize() const {
  PixelSize s;
  if (renderer_ && SDL_GetRendererOutputSize(renderer_, &s.width, &s.height) == 0) return s;
#if SDL_VERSION_ATLEAST(2, 26, 0)
  SDL_GetWindowSizeInPixels(window_, &s.width, &s.height);
#else
  SDL_GetWindowSize(window_, &s.width, &s.height);
#endif
  return s;
}

void SdlWindow::present(const ImageRGBA& frame) {
  present(frame, {PixelRect{0, 0, frame.width, frame.height}});
}

void SdlWindow::present(const ImageRGBA& frame, const std::vector<PixelRect>& changed) {
  if (presenter_ == Presenter::Software) {
    presentSurface(frame, changed);
  } else {
    presentAccelerated(frame, changed);
  }
}

void SdlWindow::presentSurface(const ImageRGBA& frame, const std::vector<PixelRect>& changed) {
  // The window hands out new pixels after a resize; they hold nothing yet.
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return;
  if (s != surface_ || surfaceSize_ != PixelSize{s->w, s->h}) {
    surface_ = s;
    surfaceSize_ = {s->w, s->h};
    showAgain_ = true;
  }
  const PixelSize size = validFrame(frame) ? PixelSize{frame.width, frame.height} : PixelSize{};
  if (size != textureSize_) {
    textureSize_ = size;
    showAgain_ = true;
  }
  if (!showAgain_ && changed.empty()) return;

  // Pixels of four bytes with eight bits a colour are written in place; anything else goes
  // through a 32-bit picture that SDL converts.
  const SDL_PixelFormat* f = s->format;
  const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
  SDL_Surface* into = s;
  PixelLayout layout;
  if (direct) {
    layout = {f->Rshift, f->Gshift, f->Bshift, f->Amask};
  } else {
    if (!staging_ || staging_->w != s->w || staging_->h != s->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_RGBA32);
      if (!staging_) return;
    }
    into = staging_;
    layout = {0, 8, 16, 0xFF000000u};
  }

  const PixelRect target = size.width > 0 ? letterbox(size, surfaceSize_) : PixelRect{};
  std::vector<SDL_Rect> rects;
  if (showAgain_) {
    rects.push_back({0, 0, s->w, s->h});
  } else {
    for (const PixelRect& c : changed) {
      const PixelRect a = FrameScaler::affected(size, target, c);
      if (a.width > 0 && a.height > 0) rects.push_back({a.x, a.y, a.width, a.height});
    }
    if (rects.empty()) return;
  }
  if (SDL_MUSTLOCK(into) && SDL_LockSurface(into) != 0) return;
  auto* pixels = static_cast<uint8_t*>(into->pixels);
  if (showAgain_) {
    // The bars (and everything, for a frame that cannot be shown) are black.
    for (int y = 0; y < into->h; ++y) {
      uint32_t* row =
          reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * into->pitch);
      const bool inside = y >= target.y && y < target.y + target.height;
      for (int x = 0; x < into->w; ++x) {
        if (inside && x == target.x && target.width > 0) {
          x += target.width - 1;
          continue;
        }
        row[x] = layout.alwaysSet;
      }
    }
    if (target.width > 0) scaler_->scale(frame, target, target, pixels, into->pitch, layout);
  } else {
    for (const SDL_Rect& r : rects)
      scaler_->scale(frame, target, {r.x, r.y, r.w, r.h}, pixels, into->pitch, layout);
  }
  if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
  if (into != s) {
    for (SDL_Rect r : rects) SDL_BlitSurface(staging_, &r, s, &r);
  }
  if (showAgain_) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
  showAgain_ = false;
}

void SdlWindow::presentAccelerated(const ImageRGBA& frame, const std::vector<PixelRect>& changed) {
  if (!validFrame(frame)) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureSize_ = {};
    textureStale_ = true;
  } else {
    const PixelSize size{frame.width, frame.height};
    if (!texture_ || size != textureSize_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                   size.width, size.height);
      textureSize_ = texture_ ? size : PixelSize{};
      // The canvas is opaque; its alpha must not blend with the black behind it.
      if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      textureStale_ = true;
    }
    if (texture_ && textureStale_) {
      SDL_UpdateTexture(texture_, nullptr, frame.pixels.data(), frame.width * 4);
      textureStale_ = false;
      showAgain_ = true;
    } else if (texture_) {
      for (const PixelRect& c : changed) {
        const int x0 = std::clamp(c.x, 0, size.width), y0 = std::clamp(c.y, 0, size.height);
        const int x1 = std::clamp(c.x + c.width, x0, size.width);
        const int y1 = std::clamp(c.y + c.height, y0, size.height);
        if (x1 <= x0 || y1 <= y0) continue;
        const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
        const uint8_t* first =
            frame.pixels.data() + (static_cast<std::size_t>(y0) * frame.width + x0) * 4;
        SDL_UpdateTexture(texture_, &r, first, frame.width * 4);
        showAgain_ = true;
      }
    }
  }
  // Nothing new and nothing lost: what the window shows is still right.
  if (!showAgain_ && texture_) return;
  draw();
  SDL_RenderPresent(renderer_);
  showAgain_ = false;
}

void SdlWindow::draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!texture_) return;
  const PixelRect r = letterbox(textureSize_, outputSize());
  const SDL_Rect dst{r.x, r.y, r.width, r.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
}

std::optional<ImageRGBA> SdlWindow::readBack(std::string* error) {
  if (presenter_ == Presenter::Software) {
    // The window's pixels are what was shown.
    SDL_Surface* s = surface_;
    if (!s || SDL_GetWindowSurface(window_) != s) {
      if (error) *error = "the window has shown nothing since it last changed size";
      return std::nullopt;
    }
    ImageRGBA image;
    image.width = s->w;
    image.height = s->h;
    image.pixels.resize(static_cast<std::size_t>(s->w) * s->h * 4);
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const int rc = SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch,
                                     SDL_PIXELFORMAT_RGBA32, image.pixels.data(), s->w * 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (rc != 0) {
      if (error) *error = std::string("cannot read the window back: ") + SDL_GetError();
      return std::nullopt;
    }
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
  }
  draw();
  const PixelSize size = outputSize();
  ImageRGBA image;
  image.width = size.width;
  image.height = size.height;
  image.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  const int rc = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32,
                                      image.pixels.data(), size.width * 4);
  SDL_RenderPresent(renderer_);
  if (rc != 0) {
    if (error) *error = std::string("cannot read the window back: ") + SDL_GetError();
    return std::nullopt;
  }
  return image;
}

void SdlWindow::setCanvasMapping(float canvasW, float canvasH) {
  canvasW_ = canvasW > 0 ? canvasW : 0;
  canvasH_ = canvasH > 0 ? canvasH : 0;
}

PixelRect SdlWindow::canvasRect() const {
  // What is shown is the last frame; before the first one the canvas's own shape.
  if (textureSize_.width > 0) return letterbox(textureSize_, outputSize());
  return fit(canvasW_, canvasH_, outputSize());
}

void SdlWindow::pixelToCanvas(float px, float py, float* cx, float* cy) const {
  const PixelRect r = canvasRect();
  if (r.width <= 0 || r.height <= 0) {
    *cx = *cy = 0;
    return;
  }
  const float u = (px - r.x) / r.width;
  const float v = (py - r.y) / r.height;
  *cx = (u - 0.5f) * canvasW_;
  *cy = (0.5f - v) * canvasH_;
}

void SdlWindow::pointsToPixels(float x, float y, float* px, float* py) const {
  int winW = 0, winH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  const PixelSize out = outputSize();
  const float sx = winW > 0 ? static_cast<float>(out.width) / winW : 1.0f;
  const float sy = winH > 0 ? static_cast<float>(out.height) / winH : 1.0f;
  // A mouse position names a whole point; its centre is where the pointer is.
  *px = (x + 0.5f) * sx;
  *py = (y + 0.5f) * sy;
}

void SdlWindow::pollEvents(Input& input) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e, input);
}

void SdlWindow::waitEvents(Input& input, int ms) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, std::max(ms, 1))) handle(e, input);
  pollEvents(input);
}

void SdlWindow::handle(const SDL_Event& e, Input& input) {
  const Uint32 windowId = SDL_GetWindowID(window_);
  auto mouseAt = [&](int x, int y) {
    float px, py;
    pointsToPixels(static_cast<float>(x), static_cast<float>(y), &px, &py);
    pixelToCanvas(px, py, &input.x, &input.y);
  };
  auto fingerAt = [&](float nx, float ny) {
    const PixelSize out = outputSize();
    pixelToCanvas(nx * out.width, ny * out.height, &input.x, &input.y);
  };
  // A press while the player is elsewhere (the click that brings the window back) is not a
  // touch of the game; its release then changes nothing.
  const auto press = [&](bool down) {
    if (!(down && away())) input.pushTouch(down);
  };
  bool wasAway = false;
  switch (e.type) {
    case SDL_QUIT:
      closeRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != windowId) break;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
      wasAway = away();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focusLost_ = true;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focusLost_ = false;
      if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
        minimised_ = true;
      if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
        minimised_ = false;
      // The finger cannot be on a screen the player has left: what is held is let go now.
      if (away() && !wasAway) {
        primaryFinger_ = -1;
        input.pushTouch(false);
      }
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_RESTORED)
        showAgain_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
      showAgain_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Textures are gone with the device: a new one takes the whole frame again.
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = nullptr;
      textureSize_ = {};
      textureStale_ = true;
      showAgain_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Mouse events made up from a finger are already counted as the finger.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      mouseAt(e.button.x, e.button.y);
      press(e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      mouseAt(e.motion.x, e.motion.y);
      break;
    case SDL_FINGERDOWN:
      if (primaryFinger_ != -1 || away()) break;
      primaryFinger_ = e.tfinger.fingerId;
      fingerAt(e.tfinger.x, e.tfinger.y);
      input.pushTouch(true);
      break;
    case SDL_FINGERMOTION:
      if (e.tfinger.fingerId == primaryFinger_) fingerAt(e.tfinger.x, e.tfinger.y);
      break;
    case SDL_FINGERUP:
      if (e.tfinger.fingerId != primaryFinger_) break;
      primaryFinger_ = -1;
      fingerAt(e.tfinger.x, e.tfinger.y);
      input.pushTouch(false);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      if (e.key.repeat) break;
      const SDL_Keycode key = e.key.keysym.sym;
      if (key == SDLK_SPACE) {
        press(down);
      } else if (down && (key == SDLK_ESCAPE || key == SDLK_AC_BACK)) {
        input.pushBack();
      } else if (down && key == SDLK_F11) {
        toggleFullScreen();
      } else if (down && key == SDLK_m && onMuteKey) {
        onMuteKey();
      }
      break;
    }
    default:
      break;
  }
}

uint32_t SdlWindow::windowId() const {
  return SDL_GetWindowID(window_);
}

bool SdlWindow::isFullScreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
         SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlWindow::toggleFullScreen() {
  SDL_SetWindowFullscreen(window_, isFullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  showAgain_ = true;
}

double SdlWindow::waitForNextFrame(double targetFps) {
  const uint64_t freq = SDL_GetPerformanceFrequency();
  uint64_t now = SDL_GetPerformanceCounter();
  if (targetFps > 0) {
    const uint64_t period = static_cast<uint64_t>(static_cast<double>(freq) / targetFps);
    uint64_t due = nextFrame_ + period;
    // More than a frame late (a stall, a dragged window): start the rhythm again from now
    // rather than rushing through the missed frames.
    if (now > due + period) due = now;
    while (now < due) {
      const uint64_t ms = (due - now) * 1000 / freq;
      SDL_Delay(static_cast<Uint32>(std::max<uint64_t>(ms, 1)));
      now = SDL_GetPerformanceCounter();
    }
    nextFrame_ = due;
  } else {
    nextFrame_ = now;
  }
  const double real = realSeconds();
  const double seconds = std::max(real - lastFrameSeconds_, 0.0);
  lastFrameSeconds_ = real;
  return seconds;
}

void SdlWindow::restartFrameClock() {
  nextFrame_ = SDL_GetPerformanceCounter();
  lastFrameSeconds_ = realSeconds();
}

}  // namespace lb
