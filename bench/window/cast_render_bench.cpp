// renderWorld over the gallery board at the default render size (721 x 1280): every rig of the
// cast at once, and the backdrops with figures in front, from the real templates and pictures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_lib/game_app.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/startup/gallery.h"
#include "game/startup/prefabs.h"

namespace {

struct Board {
  std::unique_ptr<lb::GameApp> app;
  lb::Object* gallery = nullptr;
};

Board& board() {
  static Board b = [] {
    Board out;
    lb::AppOptions options;
    options.world.deterministic = true;
    options.world.resourceDir = lb::defaultResourceDir();
    options.world.artDir = options.world.resourceDir / "art";
    out.app = std::make_unique<lb::GameApp>(options, nullptr);
    out.app->boot();
    for (int i = 0; i < 3; ++i) out.app->world().runFrame();
    out.gallery = Prefabs::LoadUI("Gallery");
    out.app->world().runFrame();
    return out;
  }();
  return b;
}

void BM_RenderGallery(benchmark::State& state, const std::string& show) {
  Board& b = board();
  auto* g = b.gallery ? b.gallery->get<Gallery>() : nullptr;
  if (!g) {
    state.SkipWithError("the Gallery panel did not load");
    return;
  }
  g->Show(show);
  lb::World& w = b.app->world();
  for (int i = 0; i < 12; ++i) w.runFrame();  // into the clip: legs apart, arms swinging
  lb::SoftwareRenderer renderer;
  std::string errors;
  renderer.setErrorReporter([&](const std::string& e) { errors += e + "\n"; });
  renderWorld(w, renderer);  // pictures are loaded on first use; measure the drawing
  if (!errors.empty()) {
    state.SkipWithError(errors.c_str());
    return;
  }
  state.counters["width"] = renderer.frame().width;
  state.counters["height"] = renderer.frame().height;
  for (auto _ : state) {
    renderWorld(w, renderer);
    benchmark::DoNotOptimize(renderer.frame().pixels.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_RenderGallery, all_rigs_standing, std::string("lineup stand"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderGallery, all_rigs_walking, std::string("lineup walk"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderGallery, street_with_figures, std::string("street_walk walk"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderGallery, dungeon, std::string("dungeon"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderGallery, one_big_figure, std::string("hero6 attack"))
    ->Unit(benchmark::kMillisecond);
