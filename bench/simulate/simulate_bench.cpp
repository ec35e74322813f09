// How fast the headless game plays: whole runs of the careful policy (reported as game time per
// second of real time), one frame of the menu and of the assassin level, and building a level's
// panel.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app_lib/game_app.h"
#include "app/app_lib/simulate.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace {

void BM_CarefulRun(benchmark::State& state) {
  int64_t frames = 0;
  uint64_t index = 0;
  for (auto _ : state) {
    lb::sim::RunRequest request;
    request.seed = lb::sim::runSeed(1, index++);
    request.policy = "careful";
    const lb::sim::RunResult r = lb::sim::playRun(request, {});
    if (r.crashed || r.frames == 0) {
      state.SkipWithError("the run did not play");
      return;
    }
    frames += r.frames;
  }
  // Game seconds played per second of real time, and frames per second.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / 30.0, benchmark::Counter::kIsRate);
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CarefulRun)->Unit(benchmark::kMillisecond);

std::unique_ptr<lb::GameApp> bootToMenu() {
  lb::AppOptions options;
  options.world.deterministic = true;
  options.world.resourceDir = lb::defaultResourceDir();
  options.world.artDir = options.world.resourceDir / "art";
  auto app = std::make_unique<lb::GameApp>(options, nullptr);
  app->boot();
  for (int i = 0; i < 5; ++i) app->world().runFrame();
  return app;
}

void BM_MenuFrame(benchmark::State& state) {
  auto app = bootToMenu();
  for (auto _ : state) app->world().runFrame();
}
BENCHMARK(BM_MenuFrame);

// The assassin level with the king walking on: the frame most of a careful run is made of.
void BM_AssassinFrame(benchmark::State& state) {
  auto app = bootToMenu();
  lb::World& w = app->world();
  lb::Object* start = w.find("/Canvas/UIStart/Center/StartBtn");
  auto* button = start ? start->get<lb::Button>() : nullptr;
  if (!button) {
    state.SkipWithError("no start button");
    return;
  }
  button->click();
  for (int i = 0; i < 120; ++i) w.runFrame();
  if (!w.find("/Canvas/UIFight")) {
    state.SkipWithError("the assassin level did not start");
    return;
  }
  for (auto _ : state) w.runFrame();
}
BENCHMARK(BM_AssassinFrame);

// Building a guard level's panel under the canvas and removing it again at the end of the
// frame: what every level of a run costs before its first frame.
void BM_BuildGuardPanel(benchmark::State& state) {
  auto app = bootToMenu();
  lb::World& w = app->world();
  lb::Object* canvas = w.find("/Canvas");
  if (!canvas) {
    state.SkipWithError("no canvas");
    return;
  }
  for (auto _ : state) {
    lb::Object* panel = w.instantiate("UIFight_Clown", canvas);
    if (!panel) {
      state.SkipWithError("the panel was not built");
      return;
    }
    w.destroy(panel);
    w.runFrame();
  }
}
BENCHMARK(BM_BuildGuardPanel)->Unit(benchmark::kMicrosecond);

}  // namespace
