// What one frame of the idle window costs on the processor, without a window: the game runs
// headless through the same scripts as the idle window benchmark (the menu left alone, the first
// level left alone), and after each frame the frame painter redraws what changed and the frame
// scaler copies those rectangles into a window-sized buffer, as the window does when there is no
// graphics card. Only that drawing and copying is timed (the processor time of the thread, so that
// other programs on a busy machine count less), from 4 s into the run to 24 s: the figures are
// steadier than the window's processor share and explain it frame by frame.
//
//   build/release/bench/window/frame_cost_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/app_lib/script_parse.h"
#include "app/app_lib/script_runner.h"
#include "engine/backend/sdl/frame_scaler.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/frame_painter.h"

namespace {

namespace fs = std::filesystem;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

const fs::path kScripts = LOOKBACK_SOURCE_DIR "/bench/window";

std::string scriptText(bool level) {
  if (!level) return "frames 3\nwait 26s\n";
  std::ifstream in(kScripts / "idle_level.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Arguments: level (0 the menu, 1 the first level), window width and height.
void BM_IdleFrameCost(benchmark::State& state) {
  const bool level = state.range(0) != 0;
  const int ww = static_cast<int>(state.range(1)), wh = static_cast<int>(state.range(2));
  auto parsed = lb::script::parse(scriptText(level));
  if (!std::holds_alternative<lb::script::Script>(parsed)) {
    state.SkipWithError("the script does not parse");
    return;
  }
  const auto& script = std::get<lb::script::Script>(parsed);
  for (auto _ : state) {
    lb::SoftwareRenderer renderer;
    lb::FramePainter painter;
    lb::FrameScaler scaler;
    std::vector<uint32_t> window(static_cast<std::size_t>(ww) * wh);
    long frames = 0, measured = 0;
    double seconds = 0, changedShare = 0;
    lb::ScriptOptions so;
    so.displayWidth = ww;
    so.displayHeight = wh;
    std::ostringstream errors;
    so.errors = &errors;
    so.afterFrame = [&](lb::World& w) {
      const bool timed = frames >= 4 * 30 && frames < 24 * 30;
      const double t0 = threadSeconds();
      const auto& damage = painter.paint(w, renderer);
      const lb::ImageRGBA& frame = renderer.frame();
      const lb::PixelRect target = lb::letterbox({frame.width, frame.height}, {ww, wh});
      long long area = 0;
      for (const lb::PixelBox& b : damage) {
        const lb::PixelRect a = lb::FrameScaler::affected({frame.width, frame.height}, target,
                                                          {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
        scaler.scale(frame, target, a, reinterpret_cast<uint8_t*>(window.data()), ww * 4,
                     {16, 8, 0, 0});
        area += b.area();
      }
      benchmark::DoNotOptimize(window.data());
      const double t1 = threadSeconds();
      if (timed) {
        seconds += t1 - t0;
        changedShare +=
            static_cast<double>(area) / (static_cast<double>(frame.width) * frame.height);
        ++measured;
      }
      ++frames;
    };
    so.stopRequested = [&] { return frames >= 26 * 30; };
    if (lb::runScript(script, so) != 0 || measured == 0) {
      state.SkipWithError(("the script failed: " + errors.str()).c_str());
      return;
    }
    state.SetIterationTime(seconds / static_cast<double>(measured));
    state.counters["frame_w"] = renderer.frame().width;
    state.counters["frame_h"] = renderer.frame().height;
    // The part of the frame redrawn on an average frame (1: all of it).
    state.counters["redrawn"] = changedShare / static_cast<double>(measured);
    // At 30 frames a second, the share of a core the drawing and copying take.
    state.counters["pct_of_core_at_30fps"] = 100 * 30 * seconds / static_cast<double>(measured);
  }
}
BENCHMARK(BM_IdleFrameCost)
    ->ArgNames({"level", "w", "h"})
    ->Args({0, 455, 810})
    ->Args({0, 810, 1440})
    ->Args({1, 455, 810})
    ->Args({1, 810, 1440})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
