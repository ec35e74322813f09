// libFuzzer entry point: any bytes as a panel template file. The loader checks it (keys, types,
// classes, fields, values, references, included parts) and, when it is accepted, the panel is
// built into a world and run for a few frames, as the game does with every panel it loads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/io/templates/templates.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& file, const void* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A resource folder with one part that inputs may include, and the panel the input becomes.
const fs::path& resources() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("template-fuzz-" + std::to_string(getpid()));
    for (const char* sub : {"panels", "parts", "scenes", "art", "anim", "sounds"})
      fs::create_directories(d / sub);
    const std::string part =
        R"({ "root": { "rect": { "size": [40, 40] }, "components": [ { "type": "Image" } ],)"
        R"( "children": [ { "name": "Label", "components": [ { "type": "Text", "text": "x" } ] },)"
        R"( { "name": "Press", "components": [ { "type": "Button", "target": "." } ] } ] } })";
    writeFile(d / "parts" / "Piece.json", part.data(), part.size());
    return d;
  }();
  return dir;
}

// One world serves every input; each input is loaded by a loader of its own (the world's keeps
// what it loaded), built under the canvas, run and destroyed.
lb::World& sharedWorld() {
  static lb::World* world = [] {
    lb::registerEngineClasses();
    lb::WorldSettings settings;
    settings.resourceDir = resources();
    settings.artDir = resources() / "art";
    auto* w = new lb::World(settings);
    w->createObject("Canvas");
    return w;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  lb::World& world = sharedWorld();
  writeFile(resources() / "panels" / "Input.json", data, size);
  lb::Templates loader(resources());
  std::string error;
  const auto t = loader.get("Input", &error);
  if (!t) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  lb::Object* canvas = world.find("/Canvas");
  lb::Object* made = loader.instantiate(world, *t, canvas);
  if (!made) return 0;
  for (int i = 0; i < 3; ++i) world.runFrame();
  world.destroy(made);
  world.runFrame();
  return 0;
}
