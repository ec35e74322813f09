// Copying a whole canvas frame into a window's pixels on the processor, at the window sizes the
// idle benchmark uses: what each frame costs when the whole picture changes (the menu's backdrop
// scrolls every frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/backend/sdl/frame_scaler.h"

namespace {

lb::ImageRGBA frameOf(int w, int h) {
  lb::ImageRGBA f;
  f.width = w;
  f.height = h;
  f.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  uint32_t x = 12345;
  for (auto& b : f.pixels) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return f;
}

// Arguments: frame width and height, window width and height.
void BM_ScaleWholeFrame(benchmark::State& state) {
  const lb::ImageRGBA frame =
      frameOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int w = static_cast<int>(state.range(2)), h = static_cast<int>(state.range(3));
  std::vector<uint32_t> window(static_cast<std::size_t>(w) * h);
  const lb::PixelRect target = lb::letterbox({frame.width, frame.height}, {w, h});
  lb::FrameScaler scaler;
  const lb::PixelLayout xrgb{16, 8, 0, 0};
  for (auto _ : state) {
    scaler.scale(frame, target, target, reinterpret_cast<uint8_t*>(window.data()), w * 4, xrgb);
    benchmark::DoNotOptimize(window.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(target.width) * target.height);
}
BENCHMARK(BM_ScaleWholeFrame)
    ->ArgNames({"fw", "fh", "ww", "wh"})
    ->Args({455, 810, 455, 810})
    ->Args({721, 1280, 810, 1440})
    ->Args({721, 1280, 1080, 1920})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
