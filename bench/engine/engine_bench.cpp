// One frame of a busy scene, and building a large panel from its template.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"
#include "engine/ui/ui.h"

namespace {

// A resource folder with a walking rig's controller and clip, and the two templates.
const std::filesystem::path& resources() {
  // The lambda runs once, on the first call; later calls, from either benchmark or from a repeated
  // run of one, get the same folder back without writing the files again.
  static const std::filesystem::path dir = [] {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lookback-engine-bench-XXXXXX";
    std::filesystem::path d = mkdtemp(pattern);
    auto write = [&](const std::string& rel, const std::string& text) {
      // An ofstream does not create folders, so the subfolder in rel is made first. The stream is
      // a temporary, closed at the end of its statement, so the text is on file before a world
      // reads it.
      std::filesystem::create_directories((d / rel).parent_path());
      std::ofstream(d / rel) << text;
    };
    // Walk starts as true, so the condition for leaving Stand holds without any code setting it.
    // Nothing in these benchmarks fires Hit.
    write("anim/walker.controller.json", R"({
      "parameters": [ {"name": "Walk", "type": "bool", "default": true}, {"name": "Hit", "type": "trigger"} ],
      "default": "Stand",
      "states": [ {"name": "Stand", "clip": "stand"}, {"name": "Walk", "clip": "walk"} ],
      "transitions": [ {"from": "Stand", "to": "Walk", "when": [["Walk", true]]},
                       {"from": "any", "to": "Stand", "when": [["Hit"]]} ] })");
    write("anim/stand.clip.json", R"({ "length": 1, "tracks": [
      {"path": "Body", "property": "scale", "keys": [[0, [1, 1]], [0.5, [1, 1.02]], [1, [1, 1]]]} ] })");
    // The paths must match the names of the figure's children below. The rot and pos tracks end on
    // the value they began with, so a repeat of the clip does not jump.
    write("anim/walk.clip.json", R"({ "length": 0.8, "tracks": [
      {"path": "Body", "property": "rot", "keys": [[0, -3], [0.4, 3], [0.8, -3]]},
      {"path": "Head", "property": "pos", "keys": [[0, [0, 80]], [0.4, [0, 84]], [0.8, [0, 80]]]},
      {"path": "Arm", "property": "rot", "keys": [[0, -20], [0.4, 20], [0.8, -20]]},
      {"path": "Body", "property": "color", "keys": [[0, [1, 1, 1, 1]], [0.8, [1, 0.9, 0.9, 1]]]} ] })");
    // A figure: root with an animator and a tween, four picture children.
    write("parts/Figure.json", R"({ "root": { "rect": { "size": [120, 240] },
      "components": [ { "type": "Animator", "controller": "walker" },
                      { "type": "TweenComponent", "to": [200, 0], "duration": 2, "loops": -1, "yoyo": true } ],
      "children": [ { "name": "Body", "components": [ { "type": "Image", "color": "#c08040" } ] },
                    { "name": "Head", "components": [ { "type": "Image", "color": "#f0c090" } ] },
                    { "name": "Arm", "components": [ { "type": "Image" } ] },
                    { "name": "Shadow", "components": [ { "type": "Image", "color": "#00000040" } ] } ] } })");
    // A panel of about 200 objects: 20 rows of a label, a button and 8 icons.
    std::string rows;
    for (int r = 0; r < 20; ++r) {
      std::string icons;
      // Icons are 50 wide and 60 apart, so Icon7 starts at 420. The comma goes before every icon
      // but the first, because JSON allows no stray one.
      for (int i = 0; i < 8; ++i)
        icons +=
            std::string(i ? "," : "") + R"({ "name": "Icon)" + std::to_string(i) +
            R"(", "rect": { "pos": [)" + std::to_string(i * 60) +
            R"(, 0], "size": [50, 50] }, "components": [ { "type": "Image", "sprite": "icon" } ] })";
      // Rows go downwards, 56 high and 60 apart: Row3 sits at -180. A row is itself, a label, a
      // button and 8 icons, 11 objects, so 20 rows and the panel's root make 221. The button's
      // target carries the row number to tell the twenty labels apart.
      rows += std::string(r ? "," : "") + R"({ "name": "Row)" + std::to_string(r) +
              R"(", "rect": { "anchors": "stretchX", "pos": [0, )" + std::to_string(-r * 60) +
              R"(], "size": [0, 56] }, "children": [
          { "name": "Label", "components": [ { "type": "Text", "text": "row" } ] },
          { "name": "Go", "components": [ { "type": "Image" },
            { "type": "Button", "target": "Row)" +
              std::to_string(r) + R"(/Label", "op": "x" } ] },
          )" + icons +
              "] }";
    }
    write("panels/Big.json", R"({ "root": { "rect": { "anchors": "stretch" },
      "components": [ { "type": "Image", "color": "#202020" } ], "children": [ )" +
                                 rows + "] } }");
    return d;
  }();
  return dir;
}

lb::WorldSettings settings() {
  // The templates name their components by strings such as "TweenComponent", so the classes are
  // registered before the world that has to build them exists.
  lb::registerEngineClasses();
  lb::WorldSettings s;
  s.resourceDir = resources();
  s.artDir = resources() / "art";
  return s;
}

// 60 walking figures of 5 objects each (300 objects), each with an animator and a looping tween.
void BM_FrameOf300AnimatedObjects(benchmark::State& state) {
  lb::World world(settings());
  lb::Object* canvas = world.createObject("Canvas");
  canvas->add<lb::Canvas>();
  // SkipWithError does not leave the function, but it makes the measuring loop below run no
  // iterations.
  for (int i = 0; i < 60; ++i)
    if (!world.instantiate("Figure", canvas)) state.SkipWithError("Figure did not build");
  // The first frame after building is run untimed, so that work done only once for new figures
  // stays out of the result.
  world.runFrame();
  for (auto _ : state) world.runFrame();
  int objects = 0;
  // The canvas is counted too, unlike in the panel benchmark: 60 figures of 5 and the canvas make
  // 301.
  world.visit([&](lb::Object&) { ++objects; });
  state.counters["objects"] = objects;
  state.counters["tweens"] = static_cast<double>(world.tweens().count());
}
BENCHMARK(BM_FrameOf300AnimatedObjects)->Unit(benchmark::kMicrosecond);

// Only the instantiate call is timed. Counting the objects and clearing the panel away happen with
// the timer paused, so each iteration starts from an empty canvas.
void BM_InstantiatePanelOf200Objects(benchmark::State& state) {
  lb::World world(settings());
  lb::Object* canvas = world.createObject("Canvas");
  canvas->add<lb::Canvas>();
  std::string err;
  // Asking for the template before the loop gives its own error text if it does not load, and
  // keeps whatever loading this call does out of the timing.
  if (!world.templates().get("Big", &err)) state.SkipWithError(err.c_str());
  int objects = 0;
  for (auto _ : state) {
    lb::Object* panel = world.instantiate("Big", canvas);
    state.PauseTiming();
    objects = 0;
    // The count has to come before destroy, while the panel still stands under the canvas.
    world.visit([&](lb::Object&) { ++objects; });
    world.destroy(panel);
    // A destroyed object goes away at the end of a frame. Without this frame the panels would pile
    // up, and both the count and the work would grow with the iterations.
    world.runFrame();
    state.ResumeTiming();
  }
  state.counters["objects"] = objects - 1;  // less the canvas
}
BENCHMARK(BM_InstantiatePanelOf200Objects)->Unit(benchmark::kMicrosecond);

}  // namespace
