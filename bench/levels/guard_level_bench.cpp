// One frame of the bad-waiter level while the waiter winds up his attack behind the walking
// king: the level's own frame step alone, and the whole headless frame around it (animators,
// tweens, the world strip, the other panels' components).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app_lib/game_app.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "game/levels/ui_fight_bad_waiter.h"
#include "game/menu/ui_start.h"
#include "game/startup/prefabs.h"

namespace {

struct Level {
  std::unique_ptr<lb::GameApp> app;
  UIFight_BadWaiter* level = nullptr;
};

// Boots the game, starts a run as the menu does and loads the level. The attack is made endless
// so that every measured frame is the same kind of frame.
Level& level() {
  static Level l = [] {
    Level out;
    lb::AppOptions options;
    options.world.deterministic = true;
    options.world.resourceDir = lb::defaultResourceDir();
    options.world.artDir = options.world.resourceDir / "art";
    out.app = std::make_unique<lb::GameApp>(options, nullptr);
    out.app->boot();
    lb::World& w = out.app->world();
    for (int i = 0; i < 3; ++i) w.runFrame();
    UIStart::isCanPlay = true;
    UIStart::isStartPlay = true;
    if (lb::Object* menu = w.find("/Canvas/UIStart")) w.destroy(menu);
    lb::Object* panel = Prefabs::LoadUI("UIFight_BadWaiter");
    out.level = panel ? panel->get<UIFight_BadWaiter>() : nullptr;
    if (out.level) out.level->successTimer = 1e9f;
    // Walk in, wait for the attack and wind up.
    for (int i = 0; i < 200; ++i) w.runFrame();
    return out;
  }();
  return l;
}

void BM_GuardLevelUpdate(benchmark::State& state) {
  Level& l = level();
  if (!l.level || !l.level->isKillerAttack) {
    state.SkipWithError("the bad-waiter level did not load or its waiter never attacked");
    return;
  }
  for (auto _ : state) l.level->update();
}
BENCHMARK(BM_GuardLevelUpdate);

void BM_GuardLevelFrame(benchmark::State& state) {
  Level& l = level();
  if (!l.level) {
    state.SkipWithError("the bad-waiter level did not load");
    return;
  }
  lb::World& w = l.app->world();
  for (auto _ : state) w.runFrame();
}
BENCHMARK(BM_GuardLevelFrame);

}  // namespace
